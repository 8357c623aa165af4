// settings_bench [FOLDER]: the three figures of the settings work, each as a
// ratio of two measurements taken in the same run (medians of repeated runs).
//  1. saving a 1,000-entry list  vs  one decryption, one encryption and one
//     atomic write of the same file (a save reads the file afresh first)
//  2. file cipher throughput     vs  OpenSSL's Blowfish-CBC (native build)
//  3. checksums of a 4 GiB sparse file  vs  of a 4 KiB file
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "bench/settings/ReferenceCipher.h"
#include "client/settings/BWListsRoutines.h"
#include "client/settings/CryptedConfig.h"

namespace velm::bench {
namespace {

// Median seconds of `runs` calls of each, taken in turns so that the load of
// a shared machine falls on both sides of a ratio alike; `prepare` runs
// untimed before each call of `a`.
std::pair<double, double> Medians(
    int runs, const std::function<void()>& a, const std::function<void()>& b,
    const std::function<void()>& prepare = [] {}) {
  std::vector<double> as, bs;
  for (int i = 0; i < runs; ++i) {
    prepare();
    as.push_back(Seconds(a));
    bs.push_back(Seconds(b));
  }
  return {Median(as), Median(bs)};
}

// Files that take writes and keep nothing: the store's work without the disk.
class NoFiles final : public SettingsFiles {
 public:
  bool Exists(const std::wstring&) override { return true; }
  void CreateEmpty(const std::wstring&) override {}
  std::vector<uint8_t> ReadAll(const std::wstring&) override { return {}; }
  void Replace(const std::wstring&, std::span<const uint8_t>) override {}
  std::unique_ptr<SampledFile> OpenSampled(const std::wstring&) override { return nullptr; }
};

void Row(const char* what, double seconds, const char* unit = "ms", double scale = 1e3) {
  std::printf("  %-52s %10.3f %s\n", what, seconds * scale, unit);
}

void Ratio(const char* what, double ratio, const char* goal) {
  std::printf("  %-52s %10.2f x   (goal %s)\n", what, ratio, goal);
}

void SaveList(const std::filesystem::path& folder) {
  std::printf("1. Saving a 1,000-entry list\n");
  const std::wstring file = (folder / "bench-settings.dat").wstring();
  const std::wstring fresh = (folder / "bench-fresh.dat").wstring();
  std::filesystem::remove(file);
  TCryptedConfig store(file);
  store.WriteInteger(kSectionCommon, kKeyAlerts, 1);
  BWList list;
  for (int i = 0; i < 1000; ++i)
    list.push_back({L"c:\\program files\\vendor " + std::to_wstring(i) + L"\\application.exe", {i, -i}});
  SaveBWList(kTrustedSection, list, store);

  const SettingsPlatform& platform = store.Platform();
  const std::vector<uint8_t> plain = store.Contents().Serialize(platform.ansi);
  FileCipher cipher(kSettingsPassPhrase);
  // The least a save that keeps other writers' changes costs: the file read
  // and decrypted, encrypted again and written in its place. Same bytes in,
  // same bytes out: the store's file stays as it was.
  const auto oneWrite = [&] {
    std::vector<uint8_t> bytes = platform.files.ReadAll(file);
    cipher.Decrypt(bytes);
    cipher.Encrypt(bytes);
    platform.files.Replace(file, bytes);
  };
  // Over an existing list the keys are replaced in place; into an empty
  // store (as after EraseSection) all 3,001 keys are new.
  const auto [again, oneWriteA] = Medians(
      41, [&] { SaveBWList(kTrustedSection, list, store); }, oneWrite);
  std::unique_ptr<TCryptedConfig> empty;
  const auto [intoEmpty, oneWriteB] = Medians(
      41, [&] { SaveBWList(kTrustedSection, list, *empty); }, oneWrite,
      [&] {
        empty.reset();
        std::filesystem::remove(fresh);
        empty = std::make_unique<TCryptedConfig>(fresh);
      });
  empty.reset();
  std::printf("  file of %zu bytes\n", plain.size());
  Row("one decryption + encryption + atomic write of the file", oneWriteA);
  Row("SaveBWList over the stored list (one file write)", again);
  Ratio("ratio", again / oneWriteA, "<= 1.5");
  Row("SaveBWList into an empty store (one file write)", intoEmpty);
  Ratio("ratio", intoEmpty / oneWriteB, "<= 1.5");
  Row("rewriting per write as before (3n + 2 = 3002 writes, est.)", 3002 * oneWriteA);

  // The same without the disk, whose flush time varies most between runs.
  std::vector<uint8_t> encrypted = plain;
  cipher.Encrypt(encrypted);
  NoFiles noFiles;
  const SettingsPlatform memoryOnly{noFiles, platform.ansi, platform.regional, platform.log};
  TCryptedConfig inMemory(L"memory", memoryOnly);
  SaveBWList(kTrustedSection, list, inMemory);
  const auto [saveCpu, encryptCpu] = Medians(
      41, [&] { SaveBWList(kTrustedSection, list, inMemory); },
      [&] {
        std::vector<uint8_t> bytes = encrypted;
        cipher.Decrypt(bytes);
        cipher.Encrypt(bytes);
      });
  std::unique_ptr<TCryptedConfig> emptyInMemory;
  const auto [intoEmptyCpu, encryptCpuB] = Medians(
      41, [&] { SaveBWList(kTrustedSection, list, *emptyInMemory); },
      [&] {
        std::vector<uint8_t> bytes = encrypted;
        cipher.Decrypt(bytes);
        cipher.Encrypt(bytes);
      },
      [&] { emptyInMemory = std::make_unique<TCryptedConfig>(L"memory", memoryOnly); });
  Row("without the write: one decryption + encryption", encryptCpu);
  Row("without the write: SaveBWList over the stored list", saveCpu);
  Ratio("ratio", saveCpu / encryptCpu, "none; for the record");
  Row("without the write: SaveBWList into an empty store", intoEmptyCpu);
  Ratio("ratio", intoEmptyCpu / encryptCpuB, "none; for the record");
  for (const auto& name : {file, fresh}) std::filesystem::remove(name);
}

void CipherThroughput() {
  std::printf("2. Cipher throughput (64 MiB, whole blocks)\n");
  std::vector<uint8_t> data(64u << 20);
  std::mt19937 random(1);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  const double mib = static_cast<double>(data.size()) / (1 << 20);
  FileCipher cipher(kSettingsPassPhrase);
  const FileCipherKey key = FileCipherKeyFor(kSettingsPassPhrase);

  for (bool encrypt : {true, false}) {
    std::vector<uint8_t> ours = data, theirs = data;
    std::optional<bool> available;
    const auto [oursSeconds, theirSeconds] = Medians(
        5, [&] { encrypt ? cipher.Encrypt(ours) : cipher.Decrypt(ours); },
        [&] { available = ReferenceCbc(key, cipher.InitialValue(), theirs, encrypt); });
    std::printf("  %s\n", encrypt ? "encryption" : "decryption");
    Row("file cipher (libgcrypt)", mib / oursSeconds, "MiB/s", 1);
    if (!available) {
      std::printf("  reference: %s\n", ReferenceName());
      continue;
    }
    Row(ReferenceName(), mib / theirSeconds, "MiB/s", 1);
    Ratio("ratio (file cipher / reference throughput)", theirSeconds / oursSeconds, ">= 0.9");
    // Same key, same chain start, five passes each: the bytes must agree.
    std::printf("  same bytes as the reference: %s\n", ours == theirs ? "yes" : "NO");
  }
}

void ChecksumFiles(const std::filesystem::path& folder) {
  std::printf("3. Checksums: 4 GiB sparse file vs 4 KiB file\n");
  const auto big = folder / "bench-sparse.bin", small = folder / "bench-small.bin";
  std::filesystem::remove(big);
  {
    std::FILE* f = std::fopen(big.string().c_str(), "wb");
    if (f) std::fclose(f);
  }
  std::filesystem::resize_file(big, 4ull << 30);  // holes: nothing is written
  {
    std::FILE* f = std::fopen(small.string().c_str(), "wb");
    std::vector<char> bytes(4096, 'x');
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  int32_t first = 0, second = 0;
  const auto [bigSeconds, smallSeconds] = Medians(
      2001, [&] { CalcFileChecksums(big.wstring(), first, second); },
      [&] { CalcFileChecksums(small.wstring(), first, second); });
  Row("4 GiB sparse file", bigSeconds, "us", 1e6);
  Row("4 KiB file", smallSeconds, "us", 1e6);
  Ratio("ratio", bigSeconds / smallSeconds, "<= 2");
  std::filesystem::remove(big);
  std::filesystem::remove(small);
}

}  // namespace
}  // namespace velm::bench

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
  try {
    velm::bench::SaveList(folder);
    velm::bench::CipherThroughput();
    velm::bench::ChecksumFiles(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "settings_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
