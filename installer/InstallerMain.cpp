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
#include "shared/Logger.h"
#include "shared/Utf8.h"

namespace {

constexpr wchar_t kWhere[] = L"main";
constexpr wchar_t kTitle[] = L"Velmora Installer";
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitFilesMissing = 3;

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

int Reported(bool uninstall, const std::vector<std::wstring>& failures) {
  if (failures.empty()) return 0;
  for (const auto& f : failures) velm::LogMessage(f, kWhere);
  Tell(velm::FailureReportText(uninstall, failures), MB_ICONERROR);
  return kExitFailed;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace velm;
  auto [args, quiet] = WithoutQuietSwitch(Arguments());
  quietRun = quiet;
  try {
    switch (RunFor(args)) {
      case InstallerRun::Install: {
        // Its log line names the file; no box: a package installing
        // silently would wait on it, and its own log shows this code.
        const InstallOutcome outcome = InstallRun();
        return outcome.filesMissing ? kExitFilesMissing : Reported(false, outcome.failures);
      }
      case InstallerRun::Uninstall:
        return Reported(true, UninstallRun());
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
