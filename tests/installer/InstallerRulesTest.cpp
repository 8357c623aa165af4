/*
 * Tests of the installer's rule functions with nothing on the machine touched. They cover how the
 * command line picks a run, how a last quiet switch is split off, and the text for a refused line
 * or a failure list. They also cover the choice of how to start a program and the quoting of a
 * path. The uninstall and install steps run through recording fakes of UninstallSteps and
 * InstallSteps. The fakes log each call by a short name and return or throw scripted failures.
 * That lets the tests compare the exact order of steps, every reported failure, and the log lines
 * of a rollback.
 */
#include <gtest/gtest.h>

#include "installer/InstallerRules.h"

#include <stdexcept>

namespace velm {
namespace {

// The cases show that exactly one switch after the program name picks a run. It is matched without
// regard to ASCII case, with blanks and tabs around it trimmed. A newline, a dotless i, a partial
// or lengthened word, a second argument, or an empty list with no program name is refused.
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
      // The package's first install asks for the welcome program; nothing else starts it.
      {{L"VelmInstaller.exe", L"/firstinstall"}, FirstInstall},
      {{L"VelmInstaller.exe", L" /FirstInstall\t"}, FirstInstall},
      {{L"VelmInstaller.exe", L"/first"}, Refused},
      {{L"VelmInstaller.exe", L"/firstinstall", L"/uninstall"}, Refused},
      {{L"VelmInstaller.exe", L"/uninstall", L"/firstinstall"}, Refused},
      // The package's uninstall with REMOVEUSERDATA=1.
      {{L"VelmInstaller.exe", L"/removeuserdata"}, RemoveUserData},
      {{L"VelmInstaller.exe", L"/RemoveUserData"}, RemoveUserData},
      {{L"VelmInstaller.exe", L"/removeuserdata", L"/uninstall"}, Refused},
      {{L"VelmInstaller.exe", L"/remove"}, Refused},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Each wide character is narrowed by truncation just for the failure message; "|" ends every
    // argument so trimmed blanks stay visible.
    for (const auto& a : c.args) joined += std::string(a.begin(), a.end()) + "|";
    EXPECT_EQ(RunFor(c.args), c.run) << joined;
  }
}

// Only the last argument can be the quiet switch, and only when it follows a program name. An
// earlier "/quiet" stays in the rest. A lone "/quiet" at index 0 is the program name and is kept.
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
    // quiet tells whether a switch was taken; args is the list without it, in the original order.
    const QuietSplit split = WithoutQuietSwitch(c.args);
    EXPECT_EQ(split.args, c.rest);
    EXPECT_EQ(split.quiet, c.quiet);
  }
  // The package's command lines: the switch, then "/quiet".
  EXPECT_EQ(RunFor(WithoutQuietSwitch({L"VelmInstaller.exe", L"/firstinstall", L"/quiet"}).args),
            InstallerRun::FirstInstall);
  // The switch the package adds last is split off first, so the remaining single switch is judged
  // alone.
  EXPECT_EQ(RunFor(WithoutQuietSwitch({L"VelmInstaller.exe", L"/removeuserdata", L"/quiet"}).args),
            InstallerRun::RemoveUserData);
  // Here "/firstinstall" is last, so nothing is split off, and two switches remain, which RunFor
  // refuses.
  EXPECT_EQ(RunFor(WithoutQuietSwitch({L"VelmInstaller.exe", L"/quiet", L"/firstinstall"}).args),
            InstallerRun::Refused);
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
  // The failure texts these steps return; an empty string means the step succeeded.
  std::wstring runValueFailure, luaFailure;
  // These flags make a step throw, so the tests can check that RunUninstall reports the
  // exception's message and still runs the later steps.
  bool throwInEntries = false, runValueThrows = false;
  std::vector<std::string> calls;
  // Every override records its call before it fails or throws, so a failing step still appears in
  // calls.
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

// Every case expects the same five calls in the same order, so no failure or throw skips a later
// step, and EnableLUA is always attempted. Failures come back in step order. Entry failures come
// first, then the Run value's, then EnableLUA's. A thrown step contributes its exception message,
// as in "run value broke".
TEST(RunUninstall, UserAccountControlIsAlwaysSwitchedBackOnAndEveryFailureReported) {
  const std::vector<std::string> all{"register", "entries", "close", "run", "lua"};
  const struct {
    const char* name;
    std::wstring runValueFailure, luaFailure;
    bool throwInEntries, runValueThrows;
    std::vector<std::wstring> failures;
    // Defaults to empty, so cases without entry failures can leave it out.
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
  // The scripted behaviour of one entry: whether it existed before the run, each step's failure
  // text, whether it was running and whether it is marked for deletion.
  struct Script {
    bool existed = false;
    std::wstring makeFailure, startFailure, removeFailure;
    bool makeThrows = false;
    bool wasRunning = false;
    bool marked = false;  // marked for deletion
    std::wstring stopFailure, restoreFailure;
  };
  Script driver, service;
  std::vector<std::string> calls;
  std::vector<std::wstring> log;
  // Entry::Driver selects the driver's script; any other entry selects the service's.
  Script& Of(Entry e) { return e == Entry::Driver ? driver : service; }
  static std::string Short(Entry e) { return e == Entry::Driver ? "D" : "S"; }
  // The configuration an existing entry had before the run. RestoreEntry compares what it is given
  // against this to detect a restore with the wrong configuration.
  static EntryConfig Elsewhere(Entry e) {
    EntryConfig config;
    config.serviceType = 1;
    config.startType = 3;
    config.imagePath = L"C:\\Elsewhere\\" + std::wstring(EntryName(e));
    return config;
  }
  EntryMade MakeEntry(Entry e) override {
    calls.push_back("make " + Short(e));
    const Script& s = Of(e);
    if (s.makeThrows) throw std::runtime_error("make broke");
    EntryMade made;
    // A marked entry returns before failure or created is set, so it counts neither as created nor
    // as failed.
    if (s.marked) {
      made.markedForDeletion = true;
      return made;
    }
    // A make that fails before CreateService succeeded created nothing; an
    // existing entry is changed (its old configuration kept) unless that failed.
    made.failure = s.makeFailure;
    // For example, existed=false with no make failure gives created=true and no previous
    // configuration. Existed=true with no make failure gives created=false and
    // before=Elsewhere(e). Any make failure gives neither.
    made.created = !s.existed && s.makeFailure.empty();
    if (s.existed && s.makeFailure.empty()) {
      made.before = Elsewhere(e);
      made.wasRunning = s.wasRunning;
    }
    return made;
  }
  std::wstring StartEntry(Entry e) override {
    calls.push_back("start " + Short(e));
    return Of(e).startFailure;
  }
  std::wstring RemoveEntry(Entry e) override {
    calls.push_back("remove " + Short(e));
    return Of(e).removeFailure;
  }
  std::wstring StopEntry(Entry e) override {
    calls.push_back("stop " + Short(e));
    return Of(e).stopFailure;
  }
  std::wstring RestoreEntry(Entry e, const EntryConfig& before) override {
    // " (not what it was)" lands in calls when the configuration passed differs from the one
    // MakeEntry reported, so a wrong restore fails the comparison.
    calls.push_back("restore " + Short(e) + (before == Elsewhere(e) ? "" : " (not what it was)"));
    return Of(e).restoreFailure;
  }
  void Log(const std::wstring& line) override { log.push_back(line); }
};

// In every case the four steps run in order: make D, start D, make S, start S. A failed make does
// not stop the later steps. On any failure the service entry is taken back before the driver
// entry, and the log starts with the header. A created entry is removed. A changed entry is
// stopped, unless it was running before, and then restored. An entry this run did not change is
// left alone. A failed removal or restore goes into both failures and the log.
TEST(RunInstallEntries, AFailedInstallRemovesWhatItCreatedAndPutsBackWhatWasThere) {
  const std::vector<std::string> made{"make D", "start D", "make S", "start S"};
  // The four steps followed by the expected rollback calls.
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = made;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::wstring kStart = L"VelmoraService could not be started: x";
  const std::wstring kHeader = L"Install failed: taking back what this run did to the entries";
  const std::wstring kDriverRemoved = L"VelmoraDriver removed: this run had created it";
  const std::wstring kServiceRemoved = L"VelmoraService removed: this run had created it";
  const std::wstring kDriverBack = L"VelmoraDriver put back as it was: C:\\Elsewhere\\VelmoraDriver, stopped";
  const std::wstring kDriverBackRunning = L"VelmoraDriver put back as it was: C:\\Elsewhere\\VelmoraDriver, running";
  const std::wstring kServiceBack = L"VelmoraService put back as it was: C:\\Elsewhere\\VelmoraService, stopped";
  const std::wstring kDriverLeft = L"VelmoraDriver left as it was: this run did not change it";
  using S = FakeInstall::Script;
  // existed before the run; the make, start and remove failures; make throws
  const auto script = [](bool existed, std::wstring make = {}, std::wstring start = {}, std::wstring remove = {},
                         bool makeThrows = false) {
    S s;
    s.existed = existed;
    s.makeFailure = make;
    s.startFailure = start;
    s.removeFailure = remove;
    s.makeThrows = makeThrows;
    return s;
  };
  // kNew is an entry the run creates; kOld is one that existed and that the run changes.
  const S kNew = script(false), kOld = script(true);
  S running = kOld;
  running.wasRunning = true;
  S oldWontStart = script(true, L"", kStart);
  S oldWontRestore = kOld;
  // The restore's failure text replaces the put-back line in the log and is added to failures
  // after the start failure.
  oldWontRestore.restoreFailure = L"VelmoraDriver: ChangeServiceConfig failed z";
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
      {"a driver entry from elsewhere, stopped before: stopped and pointed back", kOld, script(false, L"", kStart),
       {kStart}, with({"remove S", "stop D", "restore D"}), {kHeader, kServiceRemoved, kDriverBack}},
      {"a driver entry from elsewhere that ran: pointed back, runs on", running, script(false, L"", kStart),
       {kStart}, with({"remove S", "restore D"}), {kHeader, kServiceRemoved, kDriverBackRunning}},
      {"both from elsewhere", kOld, oldWontStart, {kStart},
       with({"stop S", "restore S", "stop D", "restore D"}), {kHeader, kServiceBack, kDriverBack}},
      {"a restore that fails is reported", oldWontRestore, script(false, L"", kStart),
       {kStart, L"VelmoraDriver: ChangeServiceConfig failed z"}, with({"remove S", "stop D", "restore D"}),
       {kHeader, kServiceRemoved, L"VelmoraDriver: ChangeServiceConfig failed z"}},
      {"driver entry refused: the service entry goes", script(false, L"VelmoraDriver: refused"), kNew,
       {L"VelmoraDriver: refused"}, with({"remove S"}), {kHeader, kServiceRemoved, kDriverLeft}},
      {"an existing entry that could not be changed is left alone", script(true, L"VelmoraDriver: refused"), kNew,
       {L"VelmoraDriver: refused"}, with({"remove S"}), {kHeader, kServiceRemoved, kDriverLeft}},
      {"a make that throws", script(false, L"", L"", L"", true), kNew, {L"make broke"}, with({"remove S"}),
       {kHeader, kServiceRemoved, kDriverLeft}},
      {"a removal that fails is reported", script(false, L"", L"", L"VelmoraDriver could not be removed: y"),
       script(false, L"", kStart), {kStart, L"VelmoraDriver could not be removed: y"},
       with({"remove S", "remove D"}), {kHeader, kServiceRemoved, L"VelmoraDriver could not be removed: y"}},
  };
  // A fresh fake for each case; no entry is marked in any case, so restartNeeded stays false.
  for (const auto& c : cases) {
    FakeInstall fake;
    fake.driver = c.driver;
    fake.service = c.service;
    const EntriesOutcome outcome = RunInstallEntries(fake);
    EXPECT_EQ(outcome.failures, c.failures) << c.name;
    EXPECT_FALSE(outcome.restartNeeded) << c.name;
    EXPECT_EQ(fake.calls, c.calls) << c.name;
    EXPECT_EQ(fake.log, c.log) << c.name;
  }
}

// An entry marked for deletion (a driver that cannot unload, from an earlier
// uninstall) cannot be made or started until the system restarts: that is no
// failure and nothing is taken back; the outcome asks for a restart.
TEST(RunInstallEntries, AnEntryMarkedForDeletionNeedsARestartAndIsNoFailure) {
  FakeInstall fake;
  fake.driver.marked = true;
  // A marked driver gets no start call and no rollback, while the service entry is still made and
  // started.
  const EntriesOutcome outcome = RunInstallEntries(fake);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_TRUE(outcome.restartNeeded);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"make D", "make S", "start S"}));
  EXPECT_EQ(fake.log,
            std::vector<std::wstring>{L"VelmoraDriver is marked for deletion until the system restarts: restart, then repair the install"});

  // With another failure the run is a failed install as before.
  FakeInstall failing;
  failing.driver.marked = true;
  failing.service.startFailure = L"VelmoraService could not be started: x";
  const EntriesOutcome failed = RunInstallEntries(failing);
  EXPECT_EQ(failed.failures, std::vector<std::wstring>{L"VelmoraService could not be started: x"});
  // The service start fails, so only the service is removed; the driver, which this run did not
  // change, gets no rollback call.
  EXPECT_EQ(failing.calls, (std::vector<std::string>{"make D", "make S", "start S", "remove S"}));
}

// The system account never starts a program as itself: that program would
// run unseen in the services' session with the system's rights.
TEST(ChooseProgramStart, TheConsoleUsersTokenFirstAndNeverAsTheSystemAccount) {
  // Arguments are: whether the console user's token was obtained, whether that user's environment
  // was made, and whether this process runs as the system account.
  const struct {
    bool token, environment, system;
    ProgramStart start;
  } cases[] = {
      {true, true, true, ProgramStart::AsConsoleUser},     // a setup package's run with a user logged on
      {false, false, true, ProgramStart::NotStarted},      // nobody logged on: the Run value at the next logon
      {true, true, false, ProgramStart::AsConsoleUser},
      {false, false, false, ProgramStart::AsThisProcess},  // an administrator's run by hand
      // The user's environment could not be made: never the system account's
      // environment for the user's program; the Run value starts it at the next logon.
      {true, false, true, ProgramStart::NotStarted},
      {true, false, false, ProgramStart::NotStarted},
  };
  // The cases show that a token with an environment gives AsConsoleUser, and a token without one
  // gives NotStarted. Without a token the system account gives NotStarted and any other account
  // gives AsThisProcess.
  for (const auto& c : cases)
    EXPECT_EQ(ChooseProgramStart(c.token, c.environment, c.system), c.start) << c.token << c.environment << c.system;
}

TEST(FailureReportText, ListsEveryFailureOnItsOwnLine) {
  // The header, a blank line, then "- " before each failure; CR and LF each become '?'.
  const std::wstring text = FailureReportText(InstallerRun::Uninstall, {L"one", L"two\r\nthree"});
  EXPECT_EQ(text, L"The uninstall went on past these failed steps:\n\n- one\n- two??three");
  // rfind with position 0 tests only for the prefix, so just each run's first sentence is checked
  // here.
  EXPECT_EQ(FailureReportText(InstallerRun::Install, {L"x"}).rfind(L"Velmora was not installed. These steps failed:", 0), 0u);
  EXPECT_EQ(FailureReportText(InstallerRun::RemoveUserData, {L"x"}).rfind(L"Velmora's data was not removed completely", 0), 0u);
}

// A path gets quotes when it holds a blank or a tab. An already quoted path and an empty path come
// back unchanged.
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
