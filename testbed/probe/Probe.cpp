// velmprobe: runs the shared units in a fresh process, so tests see what a
// deliverable sees at start (the logger reads the DebugMode key once).
//   velmprobe log LINES THREADS      each thread logs LINES numbered lines
//   velmprobe errortext CODE         prints ErrorText(CODE)
//   velmprobe register DRIVERNAME    RegisterCurrentProcess, prints own pid
//   velmprobe register-device PATH PID
//   velmprobe send PATH CODE         SendCommand (code in hex)
//   velmprobe send-bytes PATH CODE HEX
//   velmprobe find PATH              FindProcessesByPath, one id a line
//   velmprobe folders                ApplicationFolder and DataFolder
//   velmprobe urlhost URL            the host part by WinINet, which this
//                                    program loads late (on this first call)
//   velmprobe wait                   runs until ended by the test
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "shared/AppFolders.h"
#include "shared/DriverSend.h"
#include "shared/Logger.h"
#include "shared/ProcessesRoutines.h"

namespace {

void Print(const std::wstring& text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  std::printf("%s\n", out.c_str());
  std::fflush(stdout);
}

std::vector<unsigned char> FromHex(const std::wstring& hex) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

int Run(const std::vector<std::wstring>& a) {
  using namespace velm;
  const std::wstring cmd = a.size() > 1 ? a[1] : L"";
  if (cmd == L"log" && a.size() == 4) {
    const int lines = std::stoi(a[2]), threads = std::stoi(a[3]);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([t, lines] {
        for (int i = 0; i < lines; ++i)
          LogMessage(L"thread " + std::to_wstring(t) + L" line " + std::to_wstring(i), L"Probe.Log");
      });
    for (auto& th : pool) th.join();
    return 0;
  }
  if (cmd == L"errortext" && a.size() == 3) {
    Print(ErrorText(std::stoi(a[2])));
    return 0;
  }
  if (cmd == L"register" && a.size() == 3) {
    Print(std::to_wstring(::GetCurrentProcessId()));
    RegisterCurrentProcess(a[2]);
    return 0;
  }
  if (cmd == L"register-device" && a.size() == 4) {
    RegisterProcessDevice(a[2], static_cast<uint32_t>(std::stoul(a[3])));
    return 0;
  }
  if (cmd == L"send" && a.size() == 4) {
    SendCommand(a[2], static_cast<uint32_t>(std::stoul(a[3], nullptr, 16)));
    return 0;
  }
  if (cmd == L"send-bytes" && a.size() == 5) {
    const auto bytes = FromHex(a[4]);
    SendCommandDevice(a[2], static_cast<uint32_t>(std::stoul(a[3], nullptr, 16)), bytes.data(),
                      static_cast<uint32_t>(bytes.size()));
    return 0;
  }
  if (cmd == L"find" && a.size() == 3) {
    for (int32_t id : FindProcessesByPath(a[2])) Print(std::to_wstring(id));
    return 0;
  }
  if (cmd == L"folders") {
    Print(ApplicationFolder());
    Print(DataFolder());
    return 0;
  }
  if (cmd == L"urlhost" && a.size() == 3) {
    wchar_t host[256] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    if (!::InternetCrackUrlW(a[2].c_str(), 0, 0, &parts)) return 4;
    Print(host);
    return 0;
  }
  if (cmd == L"wait") {
    ::Sleep(INFINITE);
    return 0;
  }
  std::fprintf(stderr, "velmprobe: unknown command\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    return Run(std::vector<std::wstring>(argv, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmprobe: %s\n", e.what());
    return 3;
  }
}
