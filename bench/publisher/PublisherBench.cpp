// Times the publisher line through the real client: a permission request for
// a program without a file (nothing to check, the baseline), a small signed
// program, a 160 MiB signed one and the same unsigned (whose lookup reads as
// much but whose check ends at once), in turns. For each: request block written
// -> alert visible and responsive, and -> publisher line in its final state.
// The check runs off the path to the first paint, so the first figure must
// not grow with the file; the second says how long the user sees
// "checking signature…".
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "testbed/harness/ClientHarness.h"
#include "testbed/service/ServiceStandIn.h"
#include "testbed/support/TestSupport.h"

namespace velm::bench {
namespace {

using test::Narrow;

using alert_controls::kPublisher;

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::wstring Text(HWND control) {
  wchar_t buffer[512] = {};
  DWORD_PTR length = 0;
  ::SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 2000,
                        &length);
  return buffer;
}

struct Subject {
  const char* name;
  std::wstring path;
  std::vector<double> visible, final;
  std::wstring lastLine;
};

}  // namespace
}  // namespace velm::bench

int wmain(int argc, wchar_t** argv) {
  using namespace velm;
  using namespace velm::bench;
  const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 15;
  const std::wstring folder = test::ClientFolder(L"bench-publisher");
  const std::wstring signedDir = test::BinFolder() + L"signed\\";
  for (const wchar_t* name : {L"signed.exe", L"big.exe", L"big-unsigned.exe"})
    if (!::CopyFileW((signedDir + name).c_str(), (folder + name).c_str(), FALSE)) {
      std::printf("missing %s: run bench/publisher/run.sh\n", Narrow(signedDir + name).c_str());
      return 1;
    }
  std::vector<Subject> subjects = {{"no file (nothing to check)", L"C:\\no\\such\\program.exe", {}, {}, {}},
                                   {"signed, 115 KiB", folder + L"signed.exe", {}, {}, {}},
                                   {"signed, 160 MiB", folder + L"big.exe", {}, {}, {}},
                                   {"unsigned, 160 MiB", folder + L"big-unsigned.exe", {}, {}, {}}};
  test::ServiceStandIn service;
  test::ClientProcess client(folder);
  if (!service.WaitClient(1, 20000)) {
    std::printf("the client did not connect\n");
    return 1;
  }
  for (int round = -1; round < rounds; ++round) {  // round -1 warms up and is not counted
    for (size_t k = 0; k < subjects.size(); ++k) {
      Subject& s = subjects[(k + static_cast<size_t>(std::max(round, 0))) % subjects.size()];
      const double start = NowMs();
      service.SendMessage({0}, {"TRANSFER_ALERT", "200", Narrow(s.path)});
      HWND alert = nullptr;
      while (!(alert = client.VisibleAlert(true)) && NowMs() - start < 10000) ::Sleep(0);
      DWORD_PTR ignored = 0;
      ::SendMessageTimeoutW(alert, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);  // back in its loop
      const double visible = NowMs() - start;
      HWND line = ::GetDlgItem(alert, kPublisher);
      std::wstring text;
      while ((text = Text(line)).find(L"hecking signature") != std::wstring::npos && NowMs() - start < 10000)
        ::Sleep(0);
      const double final = NowMs() - start;
      if (round >= 0) {
        s.visible.push_back(visible);
        s.final.push_back(final);
      }
      s.lastLine = text;
      test::WaitUntilAlertTakesInput(alert);
      ::PostMessageW(alert, WM_KEYDOWN, VK_ESCAPE, 0);
      ::PostMessageW(alert, WM_KEYUP, VK_ESCAPE, 0);
      const double hideStart = NowMs();
      while (::IsWindowVisible(alert) && NowMs() - hideStart < 5000) ::Sleep(1);
    }
  }
  const double base = Median(subjects[0].visible);
  std::printf("%-28s %18s %10s %22s  %s\n", "program", "request->visible", "ratio", "request->line final",
              "final line");
  for (const auto& s : subjects)
    std::printf("%-28s %15.1f ms %9.2fx %19.1f ms  %s\n", s.name, Median(s.visible),
                base > 0 ? Median(s.visible) / base : 0.0, Median(s.final), Narrow(s.lastLine).c_str());
  std::printf("medians of %d rounds; ratio: request->visible against the program with nothing to check\n",
              rounds);
  client.Close();
  return 0;
}
