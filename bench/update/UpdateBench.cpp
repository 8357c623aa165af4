// Downloading a large database through TInetUpdateThread against a bare
// WinINet read loop of the same URLs (the list, then the file), both into a
// file in the data folder, alternating in one run. See README.md.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "client/database/Database.h"
#include "client/database/DbSignature.h"
#include "client/database/InetUpdate.h"
#include "client/database/UpdateList.h"
#include "client/database/UpdateWizard.h"
#include "shared/DataFolderFiles.h"
#include "shared/FileLayer.h"
#include "shared/WinHandle.h"
#include "testbed/harness/UpdateRun.h"
#include "ui/Application.h"

namespace {

using namespace velm;
using Clock = std::chrono::steady_clock;
using velm::bench::Median;

struct InternetCloser {
  void operator()(HINTERNET h) const { ::InternetCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// The plainest download: one session, GET, read 64 KiB at a time into a file.
// With `replaces`, the file then goes where a run puts it, as a run does: its
// data flushed to the disk, then the open file moved over it.
uint64_t BareGet(HINTERNET session, const std::wstring& url, const std::wstring& file,
                 const std::wstring& replaces = {}) {
  Internet request(::InternetOpenUrlW(session, url.c_str(), nullptr, 0,
                                      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
  if (!request) return 0;
  UniqueHandle out(
      ::CreateFileW(file.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  std::vector<uint8_t> buffer(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    DWORD got = 0, written = 0;
    if (!::InternetReadFile(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got) ||
        got == 0)
      break;
    ::WriteFile(out.get(), buffer.data(), got, &written, nullptr);
    total += got;
  }
  if (!replaces.empty()) {
    if (!::FlushFileBuffers(out.get())) return 0;
    try {
      RenameOpenFileOver(reinterpret_cast<intptr_t>(out.get()), file, replaces);
    } catch (const TFileError&) {
      return 0;
    }
  }
  return total;
}

double Bare(const std::wstring& listUrl, const std::wstring& folder) {
  const auto start = Clock::now();
  Internet session(::InternetOpenW(L"Velmora", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  BareGet(session.get(), listUrl, folder + L"list.txt");
  const uint64_t bytes = BareGet(session.get(), ResolveEntryUrl(listUrl, L"big.db"), folder + L"big.db",
                                 folder + std::wstring(kDatabaseFile));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (bytes == 0) std::fprintf(stderr, "bare download failed\n");
  return seconds;
}

double Thread(ui::Application& app, const std::wstring& listUrl, TInetUpdateThread::Target target,
              int& progressCalls) {
  const auto start = Clock::now();
  test::UpdateRun run(listUrl, std::move(target));
  run.Start();
  test::PumpUntilNoRun(app, std::chrono::minutes(5));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto& record = run.Record();
  if (record.finished.empty() || record.finished.back() != std::make_pair(false, false)) {
    std::fprintf(stderr, "update run failed\n");
  }
  progressCalls = static_cast<int>(record.progress.size());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  test::UpdateServerFolder server;
  test::ProxyScope proxy(server.Port());
  server.SetList("big.db|");
  server.SetFaults("");
  const std::string big = server.File("big.db");
  std::printf("database file: %.1f MB\n", big.size() / 1e6);

  ui::Application app;
  const std::wstring url = UpdateListUrl(L"2.75");
  test::DataFolderScope bareFolder("old");
  test::DataFolderScope threadFolder("old");
  auto accept = [](std::span<const uint8_t>) -> std::optional<std::wstring> { return std::nullopt; };
  auto loader = [](std::span<const uint8_t> bytes) { return CheckDatabaseBytes(bytes); };

  std::vector<double> bare, thread, checked;
  int progressCalls = 0;
  // Each run must find a newer signed database than the last one put in place.
  const auto signAnew = [&] {
    server.SetUnsignedFile("big.db.sig", test::SignTestDatabase(big, test::NextTestVersion()));
  };
  for (int i = 0; i < rounds; ++i) {
    bare.push_back(Bare(url, bareFolder.Path()));
    signAnew();
    thread.push_back(Thread(app, url, {threadFolder.Path(), accept}, progressCalls));
    signAnew();
    checked.push_back(Thread(app, url, {threadFolder.Path(), loader}, progressCalls));
  }
  const double b = Median(bare), t = Median(thread), c = Median(checked);
  const double bMin = *std::min_element(bare.begin(), bare.end());
  const double tMin = *std::min_element(thread.begin(), thread.end());
  const double cMin = *std::min_element(checked.begin(), checked.end());
  std::printf("%d rounds                                     median            fastest\n", rounds);
  std::printf("  bare WinINet read loop, flush and move     %7.3f s          %7.3f s\n", b, bMin);
  std::printf(
      "  TInetUpdateThread, download and replace    %7.3f s  x%.2f   %7.3f s  x%.2f  (goal <= 1.10)\n", t,
      t / b, tMin, tMin / bMin);
  std::printf("  TInetUpdateThread, with the loader's check %7.3f s  x%.2f   %7.3f s  x%.2f  (information)\n",
              c, c / b, cMin, cMin / bMin);
  std::printf("  progress calls delivered in the last run: %d\n", progressCalls);
  // What the signature check adds to a run: one SHA-256 pass over the file
  // (done piece by piece while it arrives) and an Ed25519 verification.
  std::vector<double> hashing;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    Sha256Stream hash;
    const auto* data = reinterpret_cast<const uint8_t*>(big.data());
    for (std::size_t at = 0; at < big.size(); at += 65536)
      hash.Update({data + at, std::min<std::size_t>(65536, big.size() - at)});
    (void)hash.Digest();
    hashing.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("  SHA-256 of the file in 64 KiB pieces       %7.3f s          %7.3f s  (part of the run)\n",
              Median(hashing), *std::min_element(hashing.begin(), hashing.end()));
  return 0;
}
