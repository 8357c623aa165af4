#pragma once
// The installer's decisions that need no system call: which run a command
// line asks for, how a program path becomes a command line, and the order of
// the uninstall run's steps with the failures it must report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

inline constexpr wchar_t kDriverEntry[] = L"VelmoraDriver";
inline constexpr wchar_t kServiceEntry[] = L"VelmoraService";
inline constexpr wchar_t kUninstallSwitch[] = L"/uninstall";
inline constexpr wchar_t kFirstInstallSwitch[] = L"/firstinstall";
inline constexpr wchar_t kRemoveUserDataSwitch[] = L"/removeuserdata";
inline constexpr wchar_t kQuietSwitch[] = L"/quiet";

// FirstInstall is the install run that also starts the welcome program (the
// package asks for it on a first install only; a repair or a run by hand
// starts the client alone).
enum class InstallerRun { Install, FirstInstall, Uninstall, RemoveUserData, Refused };

// No argument: the install run. One argument that is "/firstinstall",
// "/uninstall" or "/removeuserdata" compared as Windows programs compare
// switches (letter case ignored, blanks and tabs around it ignored): that
// run. Anything else, extra arguments included, is refused: a mistyped
// switch must never install. `args` starts with the program itself, as argv
// does; an empty list is refused too.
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

// An existing entry's configuration, as QueryServiceConfigW gives it, so a
// failed install can put it back.
struct EntryConfig {
  uint32_t serviceType = 0, startType = 0, errorControl = 0;
  std::wstring imagePath, loadOrderGroup, account, displayName;
  std::wstring dependencies;  // the double-zero-ended list, zeros included
  bool operator==(const EntryConfig&) const = default;
};

struct EntryMade {
  std::wstring failure;  // empty when the entry is as this install writes it
  bool created = false;  // this run created it: it did not exist before
  // An existing entry's configuration before this run changed it, and
  // whether it ran then; nullopt when it did not exist or was not changed.
  std::optional<EntryConfig> before;
  bool wasRunning = false;
  // The entry is marked for deletion and stays so until the system restarts
  // (a driver that cannot unload): no failure, but a restart is needed.
  bool markedForDeletion = false;
};

class InstallSteps {
 public:
  virtual ~InstallSteps() = default;
  // Creates the entry, or brings an earlier install's to this install's paths
  // (keeping what it was in `before`).
  virtual EntryMade MakeEntry(Entry entry) = 0;
  // Empty when the entry runs (one running already included), else the failure.
  virtual std::wstring StartEntry(Entry entry) = 0;
  // Stops and deletes the entry; empty once it is gone or going.
  virtual std::wstring RemoveEntry(Entry entry) = 0;
  // Stops the entry; empty once it stopped (or was not running).
  virtual std::wstring StopEntry(Entry entry) = 0;
  // Sets the entry's configuration back to `before`; empty on success.
  virtual std::wstring RestoreEntry(Entry entry, const EntryConfig& before) = 0;
  virtual void Log(const std::wstring& line) = 0;
};

struct EntriesOutcome {
  std::vector<std::wstring> failures;  // empty when both entries run (or wait for a restart)
  bool restartNeeded = false;          // an entry was marked for deletion
};

// Makes and starts the driver's entry, then the service's; a failure does not
// stop the next step. An entry marked for deletion is not started and is no
// failure: the outcome says a restart is needed (logged). When any step
// failed, the install has failed and takes back what it did: each entry this
// run created is removed (the service's first); an entry that existed before
// is stopped when it did not run before the run, and its configuration is
// put back; each of these steps is logged. Returns every failure, a step of
// the taking back that failed included.
EntriesOutcome RunInstallEntries(InstallSteps& steps);

// How the install run starts the client and the welcome program. A setup
// package runs the installer as the local system account in the services'
// session, where a program started as the installer would run unseen with
// the system's rights. So a program goes to the user logged on to the
// console, with that user's own token and environment; a run that cannot
// take that token (an administrator's run by hand) starts it as itself,
// except a run as the system account, which starts nothing: the Run value
// starts the client at the next logon. When the user's environment could
// not be made, nothing starts either (the program would get the system
// account's folders and variables).
enum class ProgramStart { AsConsoleUser, AsThisProcess, NotStarted };
ProgramStart ChooseProgramStart(bool haveConsoleUserToken, bool haveUserEnvironment, bool runsAsLocalSystem);

// The text shown when a run ends with failures: what was asked, then each
// failure on its own line.
std::wstring FailureReportText(InstallerRun run, const std::vector<std::wstring>& failures);

}  // namespace velm
