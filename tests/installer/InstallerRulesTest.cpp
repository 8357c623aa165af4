#include <gtest/gtest.h>

#include "installer/InstallerRules.h"

#include <stdexcept>

namespace velm {
namespace {

TEST(RunFor, TheSwitchAsWindowsProgramsCompareItAndNothingElse) {
  using enum InstallerRun;
  const struct {
    std::vector<std::wstring> args;
    InstallerRun run;
  } cases[] = {
      {{L"VelmInstaller.exe"}, Install},
      {{L"VelmInstaller.exe", L"/uninstall"}, Uninstall},
      {{L"VelmInstaller.exe", L"/UNINSTALL"}, Uninstall},
      {{L"VelmInstaller.exe", L"/Uninstall"}, Uninstall},
      {{L"VelmInstaller.exe", L"/uninstall "}, Uninstall},
      {{L"VelmInstaller.exe", L" /Uninstall "}, Uninstall},
      {{L"VelmInstaller.exe", L"\t/uninstall\t"}, Uninstall},
      {{L"VelmInstaller.exe", L"/u"}, Refused},
      {{L"VelmInstaller.exe", L"-uninstall"}, Refused},
      {{L"VelmInstaller.exe", L"uninstall"}, Refused},
      {{L"VelmInstaller.exe", L"/uninstal"}, Refused},
      {{L"VelmInstaller.exe", L"/uninstallx"}, Refused},
      {{L"VelmInstaller.exe", L"/un install"}, Refused},
      {{L"VelmInstaller.exe", L"/uninstall\n"}, Refused},
      {{L"VelmInstaller.exe", L"/un\u0131nstall"}, Refused},
      {{L"VelmInstaller.exe", L"/install"}, Refused},
      {{L"VelmInstaller.exe", L""}, Refused},
      {{L"VelmInstaller.exe", L"  "}, Refused},
      {{L"VelmInstaller.exe", L"/uninstall", L"more"}, Refused},
      {{L"VelmInstaller.exe", L"x", L"/uninstall"}, Refused},
      {{}, Refused},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += std::string(a.begin(), a.end()) + "|";
    EXPECT_EQ(RunFor(c.args), c.run) << joined;
  }
}

TEST(WithoutQuietSwitch, OnlyALastQuietSwitchIsTakenAway) {
  using Args = std::vector<std::wstring>;
  const struct {
    Args args;
    Args rest;
    bool quiet;
  } cases[] = {
      {{L"VelmInstaller.exe", L"/quiet"}, {L"VelmInstaller.exe"}, true},
      {{L"VelmInstaller.exe", L" /QUIET\t"}, {L"VelmInstaller.exe"}, true},
      {{L"VelmInstaller.exe", L"/uninstall", L"/Quiet"}, {L"VelmInstaller.exe", L"/uninstall"}, true},
      {{L"VelmInstaller.exe", L"/quiet", L"/uninstall"}, {L"VelmInstaller.exe", L"/quiet", L"/uninstall"}, false},
      {{L"VelmInstaller.exe", L"/quiet", L"/quiet"}, {L"VelmInstaller.exe", L"/quiet"}, true},
      {{L"VelmInstaller.exe", L"/q"}, {L"VelmInstaller.exe", L"/q"}, false},
      {{L"VelmInstaller.exe"}, {L"VelmInstaller.exe"}, false},
      {{L"/quiet"}, {L"/quiet"}, false},
  };
  for (const auto& c : cases) {
    const QuietSplit split = WithoutQuietSwitch(c.args);
    EXPECT_EQ(split.args, c.rest);
    EXPECT_EQ(split.quiet, c.quiet);
  }
  // What remains is judged as before: a doubled switch is refused.
  EXPECT_EQ(RunFor(WithoutQuietSwitch({L"VelmInstaller.exe", L"/quiet", L"/quiet"}).args), InstallerRun::Refused);
}

TEST(RefusedCommandLineText, NamesWhatWasGivenAndWhatIsAccepted) {
  const std::wstring text = RefusedCommandLineText({L"VelmInstaller.exe", L"/u", L"a\r\nb"});
  EXPECT_NE(text.find(L"\"/u\" \"a??b\""), std::wstring::npos);
  EXPECT_NE(text.find(L"/uninstall"), std::wstring::npos);
  EXPECT_NE(text.find(L"Nothing was changed."), std::wstring::npos);
}

// The uninstall run's steps as a recording fake; either registry step can fail.
struct FakeUninstall final : UninstallSteps {
  std::wstring runValueFailure, luaFailure;
  bool throwInEntries = false, runValueThrows = false;
  std::vector<std::string> calls;
  void RegisterSelf() override { calls.push_back("register"); }
  std::vector<std::wstring> entriesFailures;
  std::vector<std::wstring> RemoveEntries() override {
    calls.push_back("entries");
    if (throwInEntries) throw std::runtime_error("entries broke");
    return entriesFailures;
  }
  void CloseClient() override { calls.push_back("close"); }
  std::wstring RemoveRunValue() override {
    calls.push_back("run");
    if (runValueThrows) throw std::runtime_error("run value broke");
    return runValueFailure;
  }
  std::wstring EnableUserAccountControl() override {
    calls.push_back("lua");
    return luaFailure;
  }
};

TEST(RunUninstall, UserAccountControlIsAlwaysSwitchedBackOnAndEveryFailureReported) {
  const std::vector<std::string> all{"register", "entries", "close", "run", "lua"};
  const struct {
    const char* name;
    std::wstring runValueFailure, luaFailure;
    bool throwInEntries, runValueThrows;
    std::vector<std::wstring> failures;
    std::vector<std::wstring> entriesFailures = {};
  } cases[] = {
      {"nothing fails", L"", L"", false, false, {}},
      {"Run value", L"Unable to delete the Run value: x", L"", false, false, {L"Unable to delete the Run value: x"}},
      {"Run value throws", L"", L"", false, true, {L"run value broke"}},
      {"EnableLUA", L"", L"lua: y", false, false, {L"lua: y"}},
      {"both", L"run: x", L"lua: y", false, false, {L"run: x", L"lua: y"}},
      {"entries throw", L"", L"", true, false, {L"entries broke"}},
      {"entries stay", L"", L"lua: y", false, false, {L"VelmoraService: x", L"VelmoraDriver: z", L"lua: y"},
       {L"VelmoraService: x", L"VelmoraDriver: z"}},
  };
  for (const auto& c : cases) {
    FakeUninstall fake;
    fake.runValueFailure = c.runValueFailure;
    fake.luaFailure = c.luaFailure;
    fake.throwInEntries = c.throwInEntries;
    fake.runValueThrows = c.runValueThrows;
    fake.entriesFailures = c.entriesFailures;
    EXPECT_EQ(RunUninstall(fake), c.failures) << c.name;
    EXPECT_EQ(fake.calls, all) << c.name;
  }
}

// The install run's entry steps as a recording fake: each entry exists
// before the run or is created by it, and any step can fail.
struct FakeInstall final : InstallSteps {
  struct Script {
    bool existed = false;
    std::wstring makeFailure, startFailure, removeFailure;
    bool makeThrows = false;
  };
  Script driver, service;
  std::vector<std::string> calls;
  std::vector<std::wstring> log;
  Script& Of(Entry e) { return e == Entry::Driver ? driver : service; }
  static std::string Short(Entry e) { return e == Entry::Driver ? "D" : "S"; }
  EntryMade MakeEntry(Entry e) override {
    calls.push_back("make " + Short(e));
    if (Of(e).makeThrows) throw std::runtime_error("make broke");
    // A make that fails before CreateService succeeded created nothing.
    return {Of(e).makeFailure, !Of(e).existed && Of(e).makeFailure.empty()};
  }
  std::wstring StartEntry(Entry e) override {
    calls.push_back("start " + Short(e));
    return Of(e).startFailure;
  }
  std::wstring RemoveEntry(Entry e) override {
    calls.push_back("remove " + Short(e));
    return Of(e).removeFailure;
  }
  void Log(const std::wstring& line) override { log.push_back(line); }
};

TEST(RunInstallEntries, AFailedInstallRemovesTheEntriesItCreatedAndNothingElse) {
  const std::vector<std::string> made{"make D", "start D", "make S", "start S"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = made;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::wstring kStart = L"VelmoraService could not be started: x";
  const std::wstring kHeader = L"Install failed: removing the entries this run created";
  const std::wstring kDriverRemoved = L"VelmoraDriver removed: this run had created it";
  const std::wstring kServiceRemoved = L"VelmoraService removed: this run had created it";
  const std::wstring kDriverLeft = L"VelmoraDriver left as it was: this run did not create it";
  const std::wstring kServiceLeft = L"VelmoraService left as it was: this run did not create it";
  using S = FakeInstall::Script;
  // existed before the run; the make, start and remove failures; make throws
  const auto script = [](bool existed, std::wstring make = {}, std::wstring start = {}, std::wstring remove = {},
                         bool makeThrows = false) { return S{existed, make, start, remove, makeThrows}; };
  const S kNew = script(false), kOld = script(true);
  const struct {
    const char* name;
    S driver, service;
    std::vector<std::wstring> failures;
    std::vector<std::string> calls;
    std::vector<std::wstring> log;
  } cases[] = {
      {"both made and running", kNew, kNew, {}, made, {}},
      {"a second install whose entries run", kOld, kOld, {}, made, {}},
      {"service will not start: both entries go, service first", kNew, script(false, L"", kStart), {kStart},
       with({"remove S", "remove D"}), {kHeader, kServiceRemoved, kDriverRemoved}},
      {"driver entry from before stays", kOld, script(false, L"", kStart), {kStart},
       with({"remove S"}), {kHeader, kServiceRemoved, kDriverLeft}},
      {"nothing created: nothing removed", kOld, script(true, L"", kStart), {kStart},
       made, {kHeader, kServiceLeft, kDriverLeft}},
      {"driver entry refused: the service entry goes", script(false, L"VelmoraDriver: refused"), kNew,
       {L"VelmoraDriver: refused"}, with({"remove S"}), {kHeader, kServiceRemoved, kDriverLeft}},
      {"a make that throws", script(false, L"", L"", L"", true), kNew, {L"make broke"}, with({"remove S"}),
       {kHeader, kServiceRemoved, kDriverLeft}},
      {"a removal that fails is reported", script(false, L"", L"", L"VelmoraDriver could not be removed: y"),
       script(false, L"", kStart), {kStart, L"VelmoraDriver could not be removed: y"},
       with({"remove S", "remove D"}), {kHeader, kServiceRemoved, L"VelmoraDriver could not be removed: y"}},
  };
  for (const auto& c : cases) {
    FakeInstall fake;
    fake.driver = c.driver;
    fake.service = c.service;
    EXPECT_EQ(RunInstallEntries(fake), c.failures) << c.name;
    EXPECT_EQ(fake.calls, c.calls) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
  }
}

// The system account never starts a program as itself: that program would
// run unseen in the services' session with the system's rights.
TEST(ChooseProgramStart, TheConsoleUsersTokenFirstAndNeverAsTheSystemAccount) {
  const struct {
    bool token, system;
    ProgramStart start;
  } cases[] = {
      {true, true, ProgramStart::AsConsoleUser},     // a setup package's run with a user logged on
      {false, true, ProgramStart::NotStarted},       // nobody logged on: the Run value at the next logon
      {true, false, ProgramStart::AsConsoleUser},
      {false, false, ProgramStart::AsThisProcess},   // an administrator's run by hand
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseProgramStart(c.token, c.system), c.start) << c.token << c.system;
}

TEST(FailureReportText, ListsEveryFailureOnItsOwnLine) {
  const std::wstring text = FailureReportText(true, {L"one", L"two\r\nthree"});
  EXPECT_EQ(text, L"Velmora was not removed completely. These steps failed:\n\n- one\n- two??three");
  EXPECT_EQ(FailureReportText(false, {L"x"}).rfind(L"Velmora was not installed. These steps failed:", 0), 0u);
}

TEST(CommandLineForPath, QuotesPathsWithBlanksOnly) {
  const struct {
    const wchar_t* path;
    const wchar_t* line;
  } cases[] = {
      {L"C:\\Program Files\\Velmora\\Velmora.exe", L"\"C:\\Program Files\\Velmora\\Velmora.exe\""},
      {L"C:\\Velmora\\Velmora.exe", L"C:\\Velmora\\Velmora.exe"},
      {L"\"C:\\Program Files\\Velmora\\Velmora.exe\"", L"\"C:\\Program Files\\Velmora\\Velmora.exe\""},
      {L"C:\\Tab\there\\a.exe", L"\"C:\\Tab\there\\a.exe\""},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineForPath(c.path), c.line);
}

}  // namespace
}  // namespace velm
