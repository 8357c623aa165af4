// velminstops: one installer operation in a fresh process, so its log lines
// land in C:\velminstops.exe-log.txt (the logger reads DebugMode at start).
//   velminstops install IMAGE NAME STARTTYPE SERVICETYPE
//   velminstops start|stop|uninstall NAME
//   velminstops uac
//   velminstops close TITLE            prints 1 when a close request was posted, else 0
//   velminstops run PROGRAM [ARGS]     exit code: the process id (0 when not started)
//   velminstops run-user PROGRAM       the same, started for the console's user
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/DriverOperations.h"

namespace {

int Run(const std::vector<std::wstring>& a) {
  using namespace velm;
  const std::wstring cmd = a.size() > 1 ? a[1] : L"";
  if (cmd == L"install" && a.size() == 6) {
    (void)InstallDriver(a[2], a[3], std::stoul(a[4], nullptr, 0), std::stoul(a[5], nullptr, 0));
  } else if (cmd == L"start" && a.size() == 3) {
    StartDriver(a[2]);
  } else if (cmd == L"stop" && a.size() == 3) {
    StopDriver(a[2]);
  } else if (cmd == L"uninstall" && a.size() == 3) {
    UninstallDriver(a[2]);
  } else if (cmd == L"uac" && a.size() == 2) {
    try {
      EnableUserAccountControl();
    } catch (const TRegistryError&) {
      std::printf("error\n");
      return 1;
    }
  } else if (cmd == L"close" && a.size() == 3) {
    std::printf("%d\n", CloseWindowByTitle(a[2]) ? 1 : 0);
  } else if (cmd == L"run" && a.size() >= 3) {
    return static_cast<int>(StartProgram(a[2], a.size() > 3 ? a[3] : L"", L""));
  } else if (cmd == L"run-user" && a.size() == 3) {
    return static_cast<int>(StartProgramForUser(a[2], L""));
  } else {
    std::fprintf(stderr, "velminstops: unknown command\n");
    return 2;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return Run(std::vector<std::wstring>(argv, argv + argc)); }
