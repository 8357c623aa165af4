/*
 * Decides which run a command line asks for and drives the install and uninstall sequences through
 * the InstallSteps and UninstallSteps interfaces, so their order and rollback rules stay apart
 * from the system calls behind them. RunUninstall runs every step whatever failed before it.
 * RunInstallEntries makes and starts the driver entry, then the service entry, and on any failure
 * undoes, in reverse order, what it did to each. Failures travel as texts; a thrown std::exception
 * becomes one such text through Attempt.
 */
#include "installer/InstallerRules.h"

#include <algorithm>
#include <exception>

#include "shared/AsciiCase.h"
#include "shared/Utf8.h"

namespace velm {
namespace {

// Only blanks and tabs at either end are cut; an empty or all-blank text gives an empty view, e.g.
// "  /uninstall\t" gives "/uninstall".
std::wstring_view Trimmed(std::wstring_view text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// Control characters and DEL become '?', so an argument or failure text cannot break the lines of
// the message it is shown in.
std::wstring Shown(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out)
    if (c < 0x20 || c == 0x7F) c = L'?';
  return out;
}

// A step that throws is a failure with the exception's text; the run goes on.
template <typename Step>
void Attempt(std::vector<std::wstring>& failures, Step step) {
  try {
    if (std::wstring failure = step(); !failure.empty()) failures.push_back(std::move(failure));
  } catch (const std::exception& e) {
    failures.push_back(FromUtf8(e.what()));
  }
}

}  // namespace

// args[0] is the program path, so a size of 1 means no switch; exactly one switch is matched,
// trimmed and ASCII-lowered, and two or more are refused. The quiet switch is taken off before
// this by WithoutQuietSwitch.
InstallerRun RunFor(const std::vector<std::wstring>& args) {
  if (args.size() == 1) return InstallerRun::Install;
  if (args.size() != 2) return InstallerRun::Refused;
  const std::wstring given = AsciiLower(Trimmed(args[1]));
  if (given == kFirstInstallSwitch) return InstallerRun::FirstInstall;
  if (given == kUninstallSwitch) return InstallerRun::Uninstall;
  if (given == kRemoveUserDataSwitch) return InstallerRun::RemoveUserData;
  return InstallerRun::Refused;
}

QuietSplit WithoutQuietSwitch(std::vector<std::wstring> args) {
  // Only the last argument is looked at, and never args[0]: with just the program path nothing is
  // removed.
  const bool quiet = args.size() >= 2 && AsciiLower(Trimmed(args.back())) == kQuietSwitch;
  if (quiet) args.pop_back();
  return {std::move(args), quiet};
}

std::wstring RefusedCommandLineText(const std::vector<std::wstring>& args) {
  std::wstring given;
  // Each argument after the program path is quoted and they are joined with blanks, e.g. {exe,
  // "/x", "a b"} gives "/x" "a b" with each part in quotes.
  for (size_t i = 1; i < args.size(); ++i) given += (i > 1 ? L" \"" : L"\"") + Shown(args[i]) + L"\"";
  return L"Unknown command line: " + given +
         L"\n\nStart VelmInstaller without arguments to install Velmora (/firstinstall also starts the welcome "
         L"program), with /uninstall to remove it, or with /removeuserdata to delete its data. Nothing was changed.";
}

std::wstring CommandLineForPath(std::wstring_view path) {
  // A path already wrapped in quotes, or one without a blank or tab, is returned as it is; the
  // size check keeps a lone quote character from counting as wrapped.
  const bool quoted = path.size() >= 2 && path.front() == L'"' && path.back() == L'"';
  if (quoted || path.find_first_of(L" \t") == std::wstring_view::npos) return std::wstring(path);
  return L"\"" + std::wstring(path) + L"\"";
}

std::vector<std::wstring> RunUninstall(UninstallSteps& steps) {
  std::vector<std::wstring> failures;
  // Whatever fails or throws, the later steps still run: above all, User
  // Account Control must never stay off.
  const auto quiet = [](auto step) {
    return [step] {
      step();
      return std::wstring();
    };
  };
  Attempt(failures, quiet([&] { steps.RegisterSelf(); }));
  try {
    // RemoveEntries gives a list of failures, so it is caught here instead of through Attempt,
    // which takes one text.
    for (auto& failure : steps.RemoveEntries()) failures.push_back(std::move(failure));
  } catch (const std::exception& e) {
    failures.push_back(FromUtf8(e.what()));
  }
  Attempt(failures, quiet([&] { steps.CloseClient(); }));
  Attempt(failures, [&] { return steps.RemoveRunValue(); });
  Attempt(failures, [&] { return steps.EnableUserAccountControl(); });
  return failures;
}

const wchar_t* EntryName(Entry entry) { return entry == Entry::Driver ? kDriverEntry : kServiceEntry; }

EntriesOutcome RunInstallEntries(InstallSteps& steps) {
  // A throwing log is swallowed so the rollback below still runs to the end.
  const auto log = [&](const std::wstring& line) {
    try {
      steps.Log(line);
    } catch (const std::exception&) {
      // a log that cannot be written changes nothing here
    }
  };
  EntriesOutcome outcome;
  std::vector<std::wstring>& failures = outcome.failures;
  struct Made {
    Entry entry;
    EntryMade made;
  };
  std::vector<Made> entries;
  for (const Entry entry : {Entry::Driver, Entry::Service}) {
    // The record is added before MakeEntry runs, so the rollback visits this entry even when
    // MakeEntry throws.
    Made& done = entries.emplace_back(Made{entry, {}});
    Attempt(failures, [&] {
      done.made = steps.MakeEntry(entry);
      return done.made.failure;
    });
    // A marked entry is not started, since its start would be refused until the restart.
    if (done.made.markedForDeletion) {
      outcome.restartNeeded = true;
      log(std::wstring(EntryName(entry)) + L" is marked for deletion until the system restarts: restart, then repair the install");
      continue;
    }
    Attempt(failures, [&] { return steps.StartEntry(entry); });
  }
  // No failure means nothing to undo, even when restartNeeded is set.
  if (failures.empty()) return outcome;

  // Nothing half made stays behind a failed install (a setup package rolls
  // its files back on the exit code, and entries must not outlive them), and
  // an entry that was there before is as it was.
  log(L"Install failed: taking back what this run did to the entries");
  // Reverse order: the service entry is taken back before the driver entry.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::wstring name = EntryName(it->entry);
    const EntryMade& made = it->made;
    // The count before lets the log line tell whether this entry's undo added a failure.
    const size_t before = failures.size();
    if (made.created) {
      Attempt(failures, [&] { return steps.RemoveEntry(it->entry); });
      log(failures.size() == before ? name + L" removed: this run had created it" : failures.back());
    } else if (made.before) {
      // Started by this run only when it did not run before; one that ran
      // before runs on as it was (its start here was "already running").
      if (!made.wasRunning) Attempt(failures, [&] { return steps.StopEntry(it->entry); });
      Attempt(failures, [&] { return steps.RestoreEntry(it->entry, *made.before); });
      log(failures.size() == before
              ? name + L" put back as it was: " + made.before->imagePath + (made.wasRunning ? L", running" : L", stopped")
              : failures.back());
    } else {
      log(name + L" left as it was: this run did not change it");
    }
  }
  return outcome;
}

// Console token with environment: AsConsoleUser; token without environment: NotStarted; no token
// as LocalSystem: NotStarted; no token otherwise: AsThisProcess.
ProgramStart ChooseProgramStart(bool haveConsoleUserToken, bool haveUserEnvironment, bool runsAsLocalSystem) {
  if (haveConsoleUserToken) return haveUserEnvironment ? ProgramStart::AsConsoleUser : ProgramStart::NotStarted;
  return runsAsLocalSystem ? ProgramStart::NotStarted : ProgramStart::AsThisProcess;
}

std::wstring FailureReportText(InstallerRun run, const std::vector<std::wstring>& failures) {
  // Install and FirstInstall share the last heading.
  std::wstring text = run == InstallerRun::Uninstall        ? L"The uninstall went on past these failed steps:\n"
                      : run == InstallerRun::RemoveUserData ? L"Velmora's data was not removed completely. These steps failed:\n"
                                                            : L"Velmora was not installed. These steps failed:\n";
  for (const auto& f : failures) text += L"\n- " + Shown(f);
  return text;
}

}  // namespace velm
