// VelmInstaller: no window; the install run, or with "/uninstall" the
// uninstall run. Failures go to the log; those the user must know of (a
// refused command line, a step that left the machine half done) are also
// shown in a message box (not with a last "/quiet"), and the exit code is
// then non-zero.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "installer/InstallerFlow.h"
#include "installer/InstallerRules.h"
#include "installer/UserDataRemoval.h"
#include "shared/Logger.h"
#include "shared/Utf8.h"

namespace {

constexpr wchar_t kWhere[] = L"main";
constexpr wchar_t kTitle[] = L"Velmora Installer";
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitFilesMissing = 3;
// ERROR_SUCCESS_REBOOT_REQUIRED, for a run by hand; a package's quiet run
// gets 0 (it rolls back on any other code) and the log line.
constexpr int kExitRestartNeeded = 3010;

std::vector<std::wstring> Arguments() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  if (!argv) return args;
  args.assign(argv, argv + count);
  ::LocalFree(argv);
  return args;
}

bool quietRun = false;

// The installer has no window and no console: a message box is the one way
// to reach the user who started it.
void Tell(const std::wstring& text, UINT icon) {
  if (quietRun) return;
  ::MessageBoxW(nullptr, text.c_str(), kTitle, MB_OK | icon | MB_SETFOREGROUND);
}

// Logs and shows the failures; whether there were any.
bool Reported(velm::InstallerRun run, const std::vector<std::wstring>& failures) {
  if (failures.empty()) return false;
  for (const auto& f : failures) velm::LogMessage(f, kWhere);
  Tell(velm::FailureReportText(run, failures), MB_ICONERROR);
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace velm;
  auto [args, quiet] = WithoutQuietSwitch(Arguments());
  quietRun = quiet;
  try {
    switch (const InstallerRun run = RunFor(args)) {
      case InstallerRun::Install:
      case InstallerRun::FirstInstall: {
        // Its log line names the file; no box: a package installing
        // silently would wait on it, and its own log shows this code.
        const InstallOutcome outcome = InstallRun(run == InstallerRun::FirstInstall);
        if (outcome.filesMissing) return kExitFilesMissing;
        if (Reported(run, outcome.failures)) return kExitFailed;
        if (!outcome.restartNeeded) return 0;
        Tell(L"Velmora is not fully installed until Windows restarts. Restart Windows, then repair Velmora.", MB_ICONWARNING);
        return quietRun ? 0 : kExitRestartNeeded;
      }
      case InstallerRun::Uninstall:
        // An uninstall always completes: what failed is logged (and shown
        // when run by hand), but a package whose uninstall action failed
        // could never be removed, its entries already gone.
        Reported(run, UninstallRun());
        return 0;
      case InstallerRun::RemoveUserData:
        return Reported(run, RemoveUserDataRun()) ? kExitFailed : 0;
      case InstallerRun::Refused:
        break;
    }
  } catch (const std::exception& e) {
    const std::wstring text = L"Unexpected error: " + FromUtf8(e.what());
    LogMessage(text, kWhere);
    Tell(text, MB_ICONERROR);
    return kExitFailed;
  }
  const std::wstring text = RefusedCommandLineText(args);
  std::wstring line = text;  // one log line
  for (auto& c : line)
    if (c == L'\n') c = L' ';
  LogMessage(line, kWhere);
  Tell(text, MB_ICONWARNING);
  return kExitRefused;
}
