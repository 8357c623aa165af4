#pragma once
// The installer's decisions that need no system call: which run a command
// line asks for, how a program path becomes a command line, and the order of
// the uninstall run's steps with the failures it must report.
#include <string>
#include <string_view>
#include <vector>

namespace velm {

inline constexpr wchar_t kDriverEntry[] = L"VelmoraDriver";
inline constexpr wchar_t kServiceEntry[] = L"VelmoraService";
inline constexpr wchar_t kUninstallSwitch[] = L"/uninstall";
inline constexpr wchar_t kQuietSwitch[] = L"/quiet";

enum class InstallerRun { Install, Uninstall, Refused };

// No argument: the install run. One argument that is "/uninstall" compared
// as Windows programs compare switches (letter case ignored, blanks and tabs
// around it ignored): the uninstall run. Anything else, extra arguments
// included, is refused: a mistyped switch must never install. `args` starts
// with the program itself, as argv does; an empty list is refused too.
InstallerRun RunFor(const std::vector<std::wstring>& args);

// A setup package runs the installer as the system account, where no user
// sees a message box and the package would wait on it for ever: a last
// argument "/quiet" (compared like the uninstall switch) asks for the log and
// the exit code alone. Gives the command line without it, and whether it was there.
struct QuietSplit {
  std::vector<std::wstring> args;
  bool quiet = false;
};
QuietSplit WithoutQuietSwitch(std::vector<std::wstring> args);

// What the user is told about a refused command line; control characters of
// the arguments are shown as '?'.
std::wstring RefusedCommandLineText(const std::vector<std::wstring>& args);

// A path as a command line: quoted when it holds a blank, so the system never
// tries "C:\Program.exe" first; unchanged otherwise (and when quoted already).
std::wstring CommandLineForPath(std::wstring_view path);

// The steps of the uninstall run as the system carries them out. The two
// registry steps give back an error text, empty on success.
class UninstallSteps {
 public:
  virtual ~UninstallSteps() = default;
  virtual void RegisterSelf() = 0;       // with the driver, before anything stops
  // Stops and deletes the service, then the driver; the entries that could
  // not be removed (one that is gone already is no failure).
  virtual std::vector<std::wstring> RemoveEntries() = 0;
  virtual void CloseClient() = 0;        // the pause, then the close requests
  virtual std::wstring RemoveRunValue() = 0;
  virtual std::wstring EnableUserAccountControl() = 0;
};

// Runs every step in order. A failed (or throwing) step does not stop the run: User Account Control is switched back on whatever happened
// before. Returns the text of every failure, in order.
std::vector<std::wstring> RunUninstall(UninstallSteps& steps);

// The install run's two entries, as the system makes, starts and removes them.
enum class Entry { Driver, Service };
const wchar_t* EntryName(Entry entry);

struct EntryMade {
  std::wstring failure;  // empty when the entry is as this install writes it
  bool created = false;  // this run created it: it did not exist before
};

class InstallSteps {
 public:
  virtual ~InstallSteps() = default;
  // Creates the entry, or brings an earlier install's to this install's paths.
  virtual EntryMade MakeEntry(Entry entry) = 0;
  // Empty when the entry runs (one running already included), else the failure.
  virtual std::wstring StartEntry(Entry entry) = 0;
  // Stops and deletes the entry; empty once it is gone or going.
  virtual std::wstring RemoveEntry(Entry entry) = 0;
  virtual void Log(const std::wstring& line) = 0;
};

// Makes and starts the driver's entry, then the service's; a failure does not
// stop the next step. When any step failed, the install has failed and takes
// back what it made itself: each entry this run created is removed (the
// service's first), an entry it did not create (one that existed before the
// run) stays; each of these steps is logged. Returns every failure, a removal that failed
// included; empty when both entries run.
std::vector<std::wstring> RunInstallEntries(InstallSteps& steps);

// How the install run starts the client and the welcome program. A setup
// package runs the installer as the local system account in the services'
// session, where a program started as the installer would run unseen with
// the system's rights. So a program goes to the user logged on to the
// console, with that user's own token; a run that cannot take that token
// (an administrator's run by hand) starts it as itself, except a run as the
// system account, which starts nothing: the Run value starts the client at
// the next logon.
enum class ProgramStart { AsConsoleUser, AsThisProcess, NotStarted };
ProgramStart ChooseProgramStart(bool haveConsoleUserToken, bool runsAsLocalSystem);

// The text shown when a run ends with failures: what was asked, then each
// failure on its own line.
std::wstring FailureReportText(bool uninstall, const std::vector<std::wstring>& failures);

}  // namespace velm
