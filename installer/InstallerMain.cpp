// VelmInstaller: no window; the install run, or with "/uninstall" the
// uninstall run. The exit code is 0 in every case; failures go to the log.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "installer/DriverOperations.h"
#include "installer/InstallerFlow.h"
#include "installer/InstallerRules.h"
#include "shared/Logger.h"
#include "shared/Utf8.h"

namespace {

std::vector<std::wstring> Arguments() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  if (!argv) return args;
  args.assign(argv, argv + count);
  ::LocalFree(argv);
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace velm;
  try {
    if (IsUninstallRun(Arguments()))
      UninstallRun();
    else
      InstallRun();
  } catch (const TCodedError& e) {
    // The uninstall run ends at the failed registry step; the log says which.
    LogMessage(e.Text(), L"main");
  } catch (const std::exception& e) {
    LogMessage(L"Unexpected error: " + FromUtf8(e.what()), L"main");
  }
  return 0;
}
