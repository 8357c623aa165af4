#include "installer/InstallerRules.h"

#include <algorithm>
#include <exception>

#include "shared/AsciiCase.h"
#include "shared/Utf8.h"

namespace velm {
namespace {

std::wstring_view Trimmed(std::wstring_view text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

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

InstallerRun RunFor(const std::vector<std::wstring>& args) {
  if (args.size() == 1) return InstallerRun::Install;
  if (args.size() == 2 && AsciiLower(Trimmed(args[1])) == kUninstallSwitch) return InstallerRun::Uninstall;
  return InstallerRun::Refused;
}

QuietSplit WithoutQuietSwitch(std::vector<std::wstring> args) {
  const bool quiet = args.size() >= 2 && AsciiLower(Trimmed(args.back())) == kQuietSwitch;
  if (quiet) args.pop_back();
  return {std::move(args), quiet};
}

std::wstring RefusedCommandLineText(const std::vector<std::wstring>& args) {
  std::wstring given;
  for (size_t i = 1; i < args.size(); ++i) given += (i > 1 ? L" \"" : L"\"") + Shown(args[i]) + L"\"";
  return L"Unknown command line: " + given +
         L"\n\nStart VelmInstaller without arguments to install Velmora, or with /uninstall to remove it. "
         L"Nothing was changed.";
}

std::wstring CommandLineForPath(std::wstring_view path) {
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

std::vector<std::wstring> RunInstallEntries(InstallSteps& steps) {
  std::vector<std::wstring> failures;
  std::vector<Entry> created;
  for (const Entry entry : {Entry::Driver, Entry::Service}) {
    Attempt(failures, [&] {
      EntryMade made = steps.MakeEntry(entry);
      if (made.created) created.push_back(entry);
      return std::move(made.failure);
    });
    Attempt(failures, [&] { return steps.StartEntry(entry); });
  }
  if (failures.empty()) return failures;

  // Nothing half made stays behind a failed install (a setup package rolls
  // its files back on the exit code, and entries must not outlive them).
  const auto log = [&](const std::wstring& line) {
    try {
      steps.Log(line);
    } catch (const std::exception&) {
      // a log that cannot be written changes nothing here
    }
  };
  log(L"Install failed: removing the entries this run created");
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    const std::wstring name = EntryName(*it);
    const size_t before = failures.size();
    Attempt(failures, [&] { return steps.RemoveEntry(*it); });
    log(failures.size() == before ? name + L" removed: this run had created it" : failures.back());
  }
  for (const Entry entry : {Entry::Service, Entry::Driver})
    if (std::find(created.begin(), created.end(), entry) == created.end())
      log(std::wstring(EntryName(entry)) + L" left as it was: this run did not create it");
  return failures;
}

ProgramStart ChooseProgramStart(bool haveConsoleUserToken, bool runsAsLocalSystem) {
  if (haveConsoleUserToken) return ProgramStart::AsConsoleUser;
  return runsAsLocalSystem ? ProgramStart::NotStarted : ProgramStart::AsThisProcess;
}

std::wstring FailureReportText(bool uninstall, const std::vector<std::wstring>& failures) {
  std::wstring text = uninstall ? L"Velmora was not removed completely. These steps failed:\n"
                                : L"Velmora was not installed. These steps failed:\n";
  for (const auto& f : failures) text += L"\n- " + Shown(f);
  return text;
}

}  // namespace velm
