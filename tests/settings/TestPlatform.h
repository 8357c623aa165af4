#pragma once
// Test doubles for the settings layer: files in memory (with errors on
// demand), fixed regional formats and clock, a captured log; plus a real
// temporary folder for the tests that go through the system's own layer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "client/settings/CryptedConfig.h"
#include "client/settings/SettingsPlatform.h"

namespace velm::test {

class MemoryFiles final : public SettingsFiles {
 public:
  std::map<std::wstring, std::vector<uint8_t>> files;
  std::map<std::wstring, int32_t> failing;  // path -> error code of every access
  std::map<std::wstring, int> replaced;     // path -> number of replaces
  uint64_t bytesSampled = 0;
  // Runs when a replace has its new bytes ready, right before they move in:
  // where another writer (the service) can come in between.
  std::function<void(const std::wstring& path)> beforeMove;

  bool Exists(const std::wstring& path) override { return files.contains(path); }
  void CreateEmpty(const std::wstring& path) override {
    FailIfAsked(path);
    files.try_emplace(path);
  }
  std::vector<uint8_t> ReadAll(const std::wstring& path) override {
    FailIfAsked(path);
    const auto it = files.find(path);
    if (it == files.end()) throw TFileError(2, L"no such file");
    return it->second;
  }
  void Replace(const std::wstring& path, std::span<const uint8_t> bytes) override {
    FailIfAsked(path);
    if (beforeMove) beforeMove(path);
    files[path].assign(bytes.begin(), bytes.end());
    ++replaced[path];
  }
  bool ReplaceIfUnchanged(const std::wstring& path, std::span<const uint8_t> bytes,
                          const std::function<bool()>& unchanged) override {
    FailIfAsked(path);
    if (beforeMove) beforeMove(path);
    if (!unchanged()) return false;
    files[path].assign(bytes.begin(), bytes.end());
    ++replaced[path];
    return true;
  }
  std::unique_ptr<SampledFile> OpenSampled(const std::wstring& path) override;

 private:
  void FailIfAsked(const std::wstring& path) const {
    if (const auto it = failing.find(path); it != failing.end())
      throw TFileError(it->second, L"test failure on " + path);
  }
};

// Bytes in memory that count what is read of them.
class MemorySampledFile final : public SampledFile {
 public:
  MemorySampledFile(std::vector<uint8_t> bytes, uint64_t* counter = nullptr)
      : bytes_(std::move(bytes)), counter_(counter) {}
  uint64_t Size() const override { return bytes_.size(); }
  void ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // offset, length of every read

 private:
  std::vector<uint8_t> bytes_;
  uint64_t* counter_;
};

class FixedRegional final : public RegionalSettings {
 public:
  DateTimeFormats formats = EnglishDateTimeFormats(L"dd.MM.yyyy", L"HH:mm:ss");
  double now = 45000.5;
  DateTimeFormats Formats() const override { return formats; }
  double Now() const override { return now; }
};

std::vector<std::wstring>& CapturedLog();
void CaptureLog(std::wstring_view text, std::wstring_view where);

struct TestPlatform {
  MemoryFiles files;
  Cp1252Codec ansi;
  FixedRegional regional;
  SettingsPlatform platform{files, ansi, regional, &CaptureLog};
};

inline const std::wstring kTestFile = L"C:\\Data\\Velmora\\settings.dat";

// Plain text <-> file bytes under the settings pass phrase.
std::vector<uint8_t> Encrypted(std::string_view plain);
std::string Decrypted(std::span<const uint8_t> file);
std::vector<uint8_t> Bytes(std::string_view text);
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::wstring Path(std::wstring_view name) const;  // full path of a file inside
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

std::vector<uint8_t> ReadAllBytes(const std::wstring& path);
void WriteAllBytes(const std::wstring& path, std::span<const uint8_t> bytes);
void SetReadOnly(const std::wstring& path, bool readOnly);

}  // namespace velm::test
