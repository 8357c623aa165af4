// VelmInstaller.exe run from a product folder with a blank in its path, under
// Wine's real service manager, with the driver and service stand-ins in place
// of Velmora.sys and Velmora.exe.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>

#include "shared/AppFolders.h"
#include "shared/DriverConsts.h"
#include "shared/FileLayer.h"
#include "shared/Logger.h"
#include "testbed/driver/DriverStandIn.h"
#include "testbed/support/TestSupport.h"
#include "testbed/uidriver/UiDriver.h"
#include "testbed/harness/LinkClient.h"
#include "tests/installer/ProductLayout.h"
#include "tests/installer/ServiceEntries.h"

namespace velm {
namespace {

using namespace test;

const std::wstring kFolder = kProductFolder;
const std::wstring kClient = kFolder + L"VelmClient.exe";
const std::wstring kWelcome = kFolder + L"VelmWelcome.exe";
const std::string kCannotFind =
    LogLine(L"SendCommandDevice Cannot find Velmora device", L"SendCommandDevice");

std::vector<std::string> Repeated(const std::string& line, size_t n) {
  return std::vector<std::string>(n, line);
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Process ids that sent the driver a registration series, in order.
std::vector<uint32_t> RegisteredProcesses() {
  std::vector<uint32_t> ids;
  for (const auto& e : standin::ControlsWithCode(standin::ReadRecordFile().entries, IOCTL_REGISTER_PROCESS)) {
    ProcessActionRecord r{};
    if (e.input.size() != sizeof r) continue;
    std::memcpy(&r, e.input.data(), sizeof r);
    if (r.ActionKind == 0) ids.push_back(r.ProcessId);
  }
  return ids;
}

// The 17 records of one process's registration in the right order.
size_t RegistrationsOf(uint32_t pid) {
  size_t n = 0;
  for (const auto& e : standin::ControlsWithCode(standin::ReadRecordFile().entries, IOCTL_REGISTER_PROCESS)) {
    ProcessActionRecord r{};
    std::memcpy(&r, e.input.data(), std::min(sizeof r, e.input.size()));
    if (r.ProcessId == pid && n < kRegistrationSeries.size() && r.ActionKind == kRegistrationSeries[n]) ++n;
  }
  return n;
}

struct ClientWindowQuery {
  DWORD pid;
  bool found = false;
};

BOOL CALLBACK MatchClientWindow(HWND hwnd, LPARAM param) {
  auto* q = reinterpret_cast<ClientWindowQuery*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(hwnd, &owner);
  wchar_t text[64] = {};
  ::GetWindowTextW(hwnd, text, 64);
  if (owner == q->pid && std::wstring(text) == L"Velm Client") q->found = true;
  return !q->found;
}

// The client's hidden main window exists.
bool ClientWindowOf(DWORD pid) {
  ClientWindowQuery q{pid};
  ::EnumWindows(MatchClientWindow, reinterpret_cast<LPARAM>(&q));
  return q.found;
}

// An entry as an earlier build or an install from another folder left it.
void CreateOldEntry(const std::wstring& name, const std::wstring& image, DWORD type) {
  UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager);
  UniqueServiceHandle entry(::CreateServiceW(manager.get(), name.c_str(), name.c_str(), SERVICE_CHANGE_CONFIG,
                                             type, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(),
                                             nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(entry) << ::GetLastError();
}

// A service file the system cannot start.
void BreakServiceFile() { test::WriteFileBytes(kFolder + L"Velmora.exe", std::string("not a program")); }

bool Holds(const std::vector<std::string>& log, const std::wstring& text) {
  return std::find(log.begin(), log.end(), LogLine(text, L"main")) != log.end();
}

constexpr wchar_t kInstallerTitle[] = L"Velmora Installer";
const std::wstring kShippedVersionText = L"1797000000 (2026-12-11 14:40:00 UTC)";

std::string ShippedCopied(const std::wstring& why) {
  return LogLine(L"Shipped database version " + kShippedVersionText + L" copied: " + why, L"main");
}

// The install run's last lines: the client and the welcome program started
// for the console's user. Under Wine that user is the one there is, in the
// session this test runs in.
std::vector<std::string> ProgramsStarted(bool welcome = true) {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  std::vector<std::string> lines;
  for (const std::wstring& program : {kClient, kWelcome})
    if (welcome || program == kClient) lines.push_back(LogLine(program + L" started for the user of console session " + std::to_wstring(session),
                            L"StartProgram"));
  return lines;
}

class InstallerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LayOutProduct(kFolder); }
  void SetUp() override {
    SetDebugMode(true);
    CleanMachine();
  }
  void TearDown() override {
    CleanMachine();
    LayOutProduct(kFolder);  // whole again for the next case
    SetDebugMode(false);
  }

  // Runs the installer; the log it wrote in this run only.
  std::vector<std::string> Install(const std::wstring& args = L"") {
    ::DeleteFileW(kInstallerLog);
    EXPECT_EQ(RunInstaller(kFolder, args), 0u);
    return InstallerLog();
  }
  std::vector<std::string> Uninstall() { return Install(L"/uninstall"); }
  // A run as the package makes it: no box, the exit code and the log alone.
  std::pair<DWORD, std::vector<std::string>> RunQuiet(const std::wstring& args) {
    ::DeleteFileW(kInstallerLog);
    const DWORD code = RunInstaller(kFolder, args.empty() ? L"/quiet" : args + L" /quiet");
    return {code, InstallerLog()};
  }

  // Runs the installer, which must show its message box; answers it and
  // gives the box's text and the exit code.
  std::pair<std::wstring, DWORD> RunAnswering(const std::wstring& args) {
    ::DeleteFileW(kInstallerLog);
    ChildProcess installer(kFolder + L"VelmInstaller.exe", args);
    const std::wstring text = ui_driver::AnswerMessageBox(kInstallerTitle, L"OK", 30000);
    if (text.empty()) installer.Terminate();
    return {text, installer.Wait(30000).value_or(~0u)};
  }

  // The client started by the install run, once it is up; 0 if none.
  DWORD WaitForClient() {
    DWORD pid = 0;
    WaitUntil(
        [&] {
          const auto ids = RunningFrom(kClient);
          pid = ids.size() == 1 ? ids[0] : 0;
          return pid != 0 && ClientWindowOf(pid);
        },
        20000);
    return pid;
  }
};

TEST_F(InstallerTest, InstallRunPutsTheProductInPlace) {
  SetEnableLua(0);
  const auto log = Install(L"/firstinstall");
  // The installer registers itself before the driver exists on a fresh machine.
  EXPECT_EQ(log, Joined(Joined({ShippedCopied(L"no database installed")}, Repeated(kCannotFind, 17)),
                        ProgramsStarted()));

  const ServiceEntry driver = QueryServiceEntry(L"VelmoraDriver");
  ASSERT_TRUE(driver.exists);
  EXPECT_EQ(driver.type, DWORD{SERVICE_KERNEL_DRIVER});
  EXPECT_EQ(driver.startType, DWORD{SERVICE_AUTO_START});
  EXPECT_EQ(driver.imagePath, kFolder + L"Velmora.sys") << "a file path, not a command line";
  EXPECT_TRUE(WaitForServiceState(L"VelmoraDriver", SERVICE_RUNNING));

  const ServiceEntry service = QueryServiceEntry(L"VelmoraService");
  ASSERT_TRUE(service.exists);
  EXPECT_EQ(service.type, DWORD{SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS});
  EXPECT_EQ(service.startType, DWORD{SERVICE_AUTO_START});
  EXPECT_EQ(service.imagePath, L"\"" + kFolder + L"Velmora.exe\"") << "quoted: never C:\\Program.exe";
  EXPECT_TRUE(WaitForServiceState(L"VelmoraService", SERVICE_RUNNING));

  EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db"), ShippedDatabase());
  EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db.sig"), ShippedSignature());
  DWORD verified = 1;
  RunHelper(L"velmdb.exe", L"verify \"" + DataFolder() + L"database.db\" --key \"" + TestPublicKeyFile() + L"\"",
            &verified);
  EXPECT_EQ(verified, 0u) << "the copy loads as a database and its signature verifies";
  EXPECT_EQ(RunValue(), L"\"" + kClient + L"\"");
  EXPECT_EQ(EnableLua(), 0) << "the install run leaves it alone";

  const DWORD client = WaitForClient();
  ASSERT_NE(client, 0u) << "the client runs with its hidden main window";
  EXPECT_TRUE(WaitUntil([] { return !RunningFrom(kWelcome).empty(); }, 10000));

  // The service stand-in asks for the configuration; the client registers
  // itself with the driver the installer loaded.
  StandInControl control(kServiceControlPipe);
  const auto connected = control.WaitClient(1, 30000);
  ASSERT_TRUE(connected);
  control.SendMessage({*connected}, {"SET_CONFIG"});
  EXPECT_TRUE(WaitUntil([&] { return RegistrationsOf(client) == 17; }, 15000)) << RegistrationsOf(client);
}

TEST_F(InstallerTest, SecondInstallRunKeepsTheEntriesAndRenewsTheDatabase) {
  Install(L"/firstinstall");
  const DWORD client = WaitForClient();
  ASSERT_TRUE(WaitUntil([] { return RunningFrom(kWelcome).size() == 1; }, 10000));
  ASSERT_NE(client, 0u);
  ASSERT_TRUE(WaitForServiceState(L"VelmoraService", SERVICE_RUNNING));
  ::DeleteFileW(kDriverRecord);
  {  // an older database in the data folder
    UniqueHandle f(::CreateFileW((DataFolder() + L"database.db").c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ::WriteFile(f.get(), "old", 3, &written, nullptr);
  }

  const auto log = Install();
  EXPECT_EQ(log, Joined({ShippedCopied(L"the installed database is not valid (the database is not as long as signed)"),
                         LogLine(L"CreateService failed " + ErrorText(1073), L"InstallDriver"),
                         LogLine(L"StartService failed VelmoraDriver " + ErrorText(1056), L"StartDriver"),
                         LogLine(L"CreateService failed " + ErrorText(1073), L"InstallDriver"),
                         LogLine(L"StartService failed VelmoraService " + ErrorText(1056), L"StartDriver")},
                        ProgramsStarted(false)))
      << "a repair starts no second welcome program";
  EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db"), ShippedDatabase());
  EXPECT_EQ(RunValue(), L"\"" + kClient + L"\"");
  EXPECT_EQ(QueryServiceEntry(L"VelmoraService").imagePath, L"\"" + kFolder + L"Velmora.exe\"");
  // The installer registered itself with the running driver this time.
  const auto registered = RegisteredProcesses();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(RegistrationsOf(registered[0]), 17u);
  // The second client ends itself; the first one runs on.
  ::Sleep(2000);
  EXPECT_TRUE(WaitUntil([&] { return RunningFrom(kClient) == std::vector<DWORD>{client}; }, 15000));
  EXPECT_EQ(RunningFrom(kWelcome).size(), 1u);
}

TEST_F(InstallerTest, UninstallRunRemovesEverythingButTheFiles) {
  Install();
  const DWORD client = WaitForClient();
  ASSERT_NE(client, 0u);
  ASSERT_TRUE(WaitForServiceState(L"VelmoraService", SERVICE_RUNNING));
  SetEnableLua(0);
  ::DeleteFileW(kDriverRecord);

  const auto log = Uninstall();
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_TRUE(WaitForServiceState(L"VelmoraService", 0));
  EXPECT_TRUE(WaitForServiceState(L"VelmoraDriver", 0));
  EXPECT_TRUE(WaitUntil([&] { return RunningFrom(kClient).empty(); }, 15000)) << "client asked to close";
  EXPECT_EQ(RunValue(), L"");
  EXPECT_EQ(EnableLua(), 1);
  for (const wchar_t* file : {L"Velmora.sys", L"Velmora.exe", L"VelmClient.exe", L"database.db"})
    EXPECT_TRUE(test::FileExists(kFolder + file)) << Narrow(file);
  EXPECT_TRUE(test::FileExists(DataFolder() + L"database.db"));
  // Registered before anything was stopped.
  const auto registered = RegisteredProcesses();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(RegistrationsOf(registered[0]), 17u);
}

TEST_F(InstallerTest, UninstallOnACleanMachineAndTwiceInARow) {
  const auto notThere = Joined(Repeated(kCannotFind, 17),
                               {LogLine(L"OpenService failed " + ErrorText(1060), L"StopDriver"),
                                LogLine(L"OpenService failed " + ErrorText(1060), L"UninstallDriver"),
                                LogLine(L"OpenService failed " + ErrorText(1060), L"StopDriver"),
                                LogLine(L"OpenService failed " + ErrorText(1060), L"UninstallDriver")});
  SetEnableLua(0);
  EXPECT_EQ(Uninstall(), notThere) << "never installed";
  EXPECT_EQ(EnableLua(), 1);
  EXPECT_EQ(RunValue(), L"");

  Install();
  ASSERT_NE(WaitForClient(), 0u);
  Uninstall();
  ASSERT_TRUE(WaitForServiceState(L"VelmoraDriver", 0));
  SetEnableLua(0);
  EXPECT_EQ(Uninstall(), notThere) << "second uninstall";
  EXPECT_EQ(EnableLua(), 1);
  EXPECT_EQ(RunValue(), L"");
  EXPECT_FALSE(QueryServiceEntry(L"VelmoraService").exists);
  EXPECT_TRUE(WaitUntil([] { return RunningFrom(kClient).empty(); }, 15000));
}

TEST_F(InstallerTest, AMissingProgramFileEndsTheRunBeforeAnyChange) {
  const struct {
    const wchar_t* missing;
    std::wstring line;
  } cases[] = {
      {L"Velmora.sys", L"Driver file " + kFolder + L"Velmora.sys doesn't exists"},
      {L"Velmora.exe", L"Service file " + kFolder + L"Velmora.exe doesn't exists"},
  };
  for (const auto& c : cases) {
    LayOutProduct(kFolder, c.missing);
    ::DeleteFileW(kInstallerLog);
    // Not success: a package that runs the installer must roll back.
    EXPECT_EQ(RunInstaller(kFolder, L""), 3u) << Narrow(c.missing);
    EXPECT_EQ(InstallerLog(), std::vector<std::string>{LogLine(c.line, L"main")}) << Narrow(c.missing);
    EXPECT_FALSE(QueryServiceEntry(L"VelmoraDriver").exists);
    EXPECT_FALSE(QueryServiceEntry(L"VelmoraService").exists);
    EXPECT_FALSE(test::FileExists(DataFolder() + L"database.db"));
    EXPECT_EQ(RunValue(), L"");
    EXPECT_TRUE(RunningFrom(kClient).empty());
  }
}

// A service file the system cannot start: the entries are made, but the
// product does not protect, so the run says so (box, log line, exit code 1)
// and takes back the entries it made: a package rolling its files back must
// not leave entries naming them, nor a client running from its folder.
TEST_F(InstallerTest, AServiceThatWillNotStartIsAFailedInstall) {
  BreakServiceFile();
  const auto [text, code] = RunAnswering(L"");
  EXPECT_EQ(code, 1u);
  EXPECT_NE(text.find(L"VelmoraService could not be started"), std::wstring::npos) << Narrow(text);
  const auto log = InstallerLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("VelmoraService could not be started") != std::string::npos; }),
            1);
  EXPECT_TRUE(WaitForServiceState(L"VelmoraService", 0)) << "the entry this run made is gone";
  EXPECT_TRUE(WaitForServiceState(L"VelmoraDriver", 0)) << "the entry this run made is gone";
  for (const wchar_t* line : {L"Install failed: taking back what this run did to the entries",
                              L"VelmoraService removed: this run had created it",
                              L"VelmoraDriver removed: this run had created it",
                              L"Install failed: no logon entry written, no program started"})
    EXPECT_TRUE(Holds(log, line)) << Narrow(line);
  EXPECT_EQ(RunValue(), L"");
  EXPECT_TRUE(RunningFrom(kClient).empty());
  EXPECT_TRUE(RunningFrom(kWelcome).empty());
  // The database this run put in a data folder that had none goes too.
  EXPECT_TRUE(Holds(log, L"database.db removed: this run had put it there"));
  EXPECT_FALSE(test::FileExists(DataFolder() + L"database.db"));
  EXPECT_FALSE(test::FileExists(DataFolder() + L"database.db.sig"));
}

// The same failure over an earlier install whose driver entry is still there:
// only what this run created goes; the driver entry and the logon entry of
// the earlier install stay as they were.
TEST_F(InstallerTest, AFailedInstallKeepsWhatExistedBeforeIt) {
  Install();
  ASSERT_TRUE(WaitForServiceState(L"VelmoraDriver", SERVICE_RUNNING));
  RemoveServiceEntry(L"VelmoraService");
  BreakServiceFile();

  ::DeleteFileW(kInstallerLog);
  EXPECT_EQ(RunInstaller(kFolder, L"/quiet"), 1u);
  const auto log = InstallerLog();
  EXPECT_TRUE(WaitForServiceState(L"VelmoraService", 0)) << "the entry this run made is gone";
  const ServiceEntry driver = QueryServiceEntry(L"VelmoraDriver");
  EXPECT_TRUE(driver.exists) << "made before this run";
  EXPECT_EQ(driver.state, DWORD{SERVICE_RUNNING});
  EXPECT_EQ(RunValue(), L"\"" + kClient + L"\"") << "written before this run";
  for (const wchar_t* line : {L"VelmoraService removed: this run had created it",
                              L"VelmoraDriver put back as it was: C:\\Program Files\\Velmora Test\\Velmora.sys, running"})
    EXPECT_TRUE(Holds(log, line)) << Narrow(line);
  // The database was there before this run: it stays.
  EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db"), ShippedDatabase());
}

// Entries made elsewhere (another install of the product) and a package whose
// service will not start: the failed run points both entries back to where
// they were and stops the driver it started; nothing runs from the folder
// the package rolls back.
TEST_F(InstallerTest, AFailedInstallOverEntriesFromElsewherePutsThemBack) {
  const std::wstring elsewhere = L"C:\\Elsewhere\\";
  ::CreateDirectoryW(elsewhere.c_str(), nullptr);
  ASSERT_TRUE(::CopyFileW((kFolder + L"Velmora.sys").c_str(), (elsewhere + L"Velmora.sys").c_str(), FALSE));
  CreateOldEntry(L"VelmoraDriver", elsewhere + L"Velmora.sys", SERVICE_KERNEL_DRIVER);
  CreateOldEntry(L"VelmoraService", elsewhere + L"Velmora.exe", SERVICE_WIN32_OWN_PROCESS);
  BreakServiceFile();

  const auto [code, log] = RunQuiet(L"");
  EXPECT_EQ(code, 1u);
  const ServiceEntry driver = QueryServiceEntry(L"VelmoraDriver");
  ASSERT_TRUE(driver.exists);
  EXPECT_EQ(driver.imagePath, elsewhere + L"Velmora.sys");
  EXPECT_EQ(driver.type, DWORD{SERVICE_KERNEL_DRIVER});
  EXPECT_EQ(driver.startType, DWORD{SERVICE_DEMAND_START});
  EXPECT_TRUE(WaitForServiceState(L"VelmoraDriver", SERVICE_STOPPED)) << "started by the run, stopped again";
  const ServiceEntry service = QueryServiceEntry(L"VelmoraService");
  ASSERT_TRUE(service.exists);
  EXPECT_EQ(service.imagePath, elsewhere + L"Velmora.exe");
  EXPECT_EQ(service.type, DWORD{SERVICE_WIN32_OWN_PROCESS});
  EXPECT_EQ(service.startType, DWORD{SERVICE_DEMAND_START});
  for (const wchar_t* line : {L"VelmoraService put back as it was: C:\\Elsewhere\\Velmora.exe, stopped",
                              L"VelmoraDriver put back as it was: C:\\Elsewhere\\Velmora.sys, stopped"})
    EXPECT_TRUE(Holds(log, line)) << Narrow(line);
  EXPECT_EQ(RunValue(), L"");
  CleanMachine();
  ::DeleteFileW((elsewhere + L"Velmora.sys").c_str());
  ::RemoveDirectoryW(elsewhere.c_str());
}

// What a setup package runs: the same failure ends with its code and its log
// line alone (a box would hold the package's install for ever).
TEST_F(InstallerTest, AQuietRunReportsAFailureByItsCodeAndLogOnly) {
  BreakServiceFile();
  ::DeleteFileW(kInstallerLog);
  EXPECT_EQ(RunInstaller(kFolder, L"/quiet"), 1u);
  const auto log = InstallerLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("VelmoraService could not be started") != std::string::npos; }),
            1);
  EXPECT_EQ(RunInstaller(kFolder, L"/uninstall /quiet"), 0u);
  EXPECT_FALSE(QueryServiceEntry(L"VelmoraService").exists);
}

// The product is whole only with a valid database in place: without one the
// install fails before it makes an entry (code 1, one log line); a valid
// installed database is enough when none is shipped.
TEST_F(InstallerTest, WithoutAValidDatabaseInPlaceTheInstallFails) {
  const std::string kNoDatabase =
      LogLine(L"Install failed: No valid database is in place in the data folder " + DataFolder() + L"; no entry made",
              L"main");
  LayOutProduct(kFolder, L"database.db");
  {
    const auto [code, log] = RunQuiet(L"");  // first installation: no database anywhere
    EXPECT_EQ(code, 1u);
    EXPECT_TRUE(std::find(log.begin(), log.end(), kNoDatabase) != log.end()) << (log.empty() ? "" : log.back());
    EXPECT_FALSE(QueryServiceEntry(L"VelmoraDriver").exists);
    EXPECT_FALSE(QueryServiceEntry(L"VelmoraService").exists);
    EXPECT_EQ(RunValue(), L"");
  }
  WriteFileBytes(DataFolder() + L"database.db", std::string("old"));
  EXPECT_EQ(RunQuiet(L"").first, 1u) << "a database no signature signs";
  EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db"), std::string("old")) << "not the run's to remove";

  const SignedDatabase installed = MakeSignedDatabase(40, kShippedVersion - 3600);
  WriteFileBytes(DataFolder() + L"database.db", installed.database);
  WriteFileBytes(DataFolder() + L"database.db.sig", installed.signature);
  EXPECT_EQ(RunQuiet(L"").first, 0u);
  EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db"), installed.database);
  EXPECT_TRUE(WaitForServiceState(L"VelmoraService", SERVICE_RUNNING));
  CleanMachine();

  // A data folder that is a file: nothing can go in.
  LayOutProduct(kFolder);
  const std::wstring folder = DataFolder().substr(0, DataFolder().size() - 1);
  ASSERT_TRUE(RemoveDataFolder());
  WriteFileBytes(folder, std::string("a file"));
  {
    const auto [code, log] = RunQuiet(L"");
    EXPECT_EQ(code, 1u);
    EXPECT_TRUE(std::find(log.begin(), log.end(), kNoDatabase) != log.end());
    EXPECT_FALSE(QueryServiceEntry(L"VelmoraService").exists);
  }
  ::DeleteFileW(folder.c_str());
}

// A missing Run key is made: the client starts at the next logon.
TEST_F(InstallerTest, AMissingRunKeyIsMade) {
  const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  ASSERT_EQ(::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRunKey), ERROR_SUCCESS);
  EXPECT_EQ(RunQuiet(L"").first, 0u);
  EXPECT_EQ(RunValue(), L"\"" + kClient + L"\"");
}

// A re-run of the installer (an older package, a repair) after an update put
// a newer signed database in place keeps it; an older, unsigned or forged one
// is replaced by the shipped database and its signature.
TEST_F(InstallerTest, AReRunKeepsANewerInstalledDatabaseAndReplacesAnOlderOrInvalidOne) {
  Install();
  ASSERT_NE(WaitForClient(), 0u);
  ASSERT_EQ(ReadFileBytes(DataFolder() + L"database.db.sig"), ShippedSignature());
  // A key of the test key's id that the programs do not trust.
  for (const wchar_t* file : {L"C:\\velm-installer-forger.priv", L"C:\\velm-installer-forger.pub"})
    ::DeleteFileW(file);
  DWORD made = 1;
  RunHelper(L"velmdb.exe", L"keygen C:\\velm-installer-forger.priv C:\\velm-installer-forger.pub --id 900", &made);
  ASSERT_EQ(made, 0u);
  const SignedDatabase newer = MakeSignedDatabase(30, kShippedVersion + 3600);
  const SignedDatabase older = MakeSignedDatabase(31, kShippedVersion - 3600);
  const SignedDatabase forged = [] {
    SignedDatabase d = MakeSignedDatabase(32, kShippedVersion + 7200);
    const std::wstring path = L"C:\\velm-installer-forged.db";
    WriteFileBytes(path, d.database);
    DWORD code = 1;
    RunHelper(L"velmdb.exe", L"sign " + path + L" C:\\velm-installer-forger.priv --version " +
                                 std::to_wstring(kShippedVersion + 7200), &code);
    d.signature = ReadFileBytes(path + L".sig").value_or("");
    return d;
  }();
  ASSERT_FALSE(forged.signature.empty());
  std::string changed = newer.database;  // one byte changed after signing
  changed[changed.size() / 2] ^= 1;
  const std::string kept = " kept: the shipped version " + Narrow(kShippedVersionText) + " is not newer";
  const struct {
    const char* what;
    SignedDatabase installed;
    bool keeps;
    std::string line;
  } cases[] = {
      {"newer", newer, true,
       LogLine(L"Installed database version " + std::to_wstring(kShippedVersion + 3600) +
                   L" (2026-12-11 15:40:00 UTC)" + Widen(kept), L"main")},
      {"the same", Shipped(), true,
       LogLine(L"Installed database version " + kShippedVersionText + Widen(kept), L"main")},
      {"older", older, false,
       ShippedCopied(L"newer than the installed version " + std::to_wstring(kShippedVersion - 3600) +
                     L" (2026-12-11 13:40:00 UTC)")},
      {"unsigned", {newer.database, ""}, false,
       ShippedCopied(L"the installed database is not valid (the database has no signature file)")},
      {"forged", forged, false, ShippedCopied(L"the installed database is not valid (the signature does not verify)")},
      {"changed after signing", {changed, newer.signature}, false,
       ShippedCopied(L"the installed database is not valid (the database's SHA-256 is not the signed one)")},
      {"another database's signature", {older.database, newer.signature}, false,
       ShippedCopied(L"the installed database is not valid (the database is not as long as signed)")},
  };
  for (const auto& c : cases) {
    // As an update leaves the data folder: database, then signature.
    WriteFileBytes(DataFolder() + L"database.db", c.installed.database);
    if (c.installed.signature.empty())
      ::DeleteFileW((DataFolder() + L"database.db.sig").c_str());
    else
      WriteFileBytes(DataFolder() + L"database.db.sig", c.installed.signature);
    const auto log = Install();
    ASSERT_FALSE(log.empty()) << c.what;
    EXPECT_EQ(log[0], c.line) << c.what;
    const std::string& database = c.keeps ? c.installed.database : ShippedDatabase();
    const std::string& signature = c.keeps ? c.installed.signature : ShippedSignature();
    EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db"), database) << c.what;
    EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db.sig"), signature) << c.what;
    EXPECT_FALSE(test::FileExists(DataFolder() + L"database.db.sig-new")) << c.what;
  }

  // An update cut short between its two moves left the new signature staged:
  // after the database moved, the installer completes the move and keeps the
  // newer database; before it, the staged signature goes and the older one is replaced.
  const struct {
    const char* what;
    const SignedDatabase& database;  // in place as database.db
    bool keeps;
  } cuts[] = {{"cut after the database moved", newer, true}, {"cut before the database moved", older, false}};
  for (const auto& c : cuts) {
    WriteFileBytes(DataFolder() + L"database.db", c.database.database);
    WriteFileBytes(DataFolder() + L"database.db.sig", older.signature);
    WriteFileBytes(DataFolder() + L"database.db.sig-new", newer.signature);
    const auto log = Install();
    ASSERT_FALSE(log.empty()) << c.what;
    EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db"), c.keeps ? newer.database : ShippedDatabase())
        << c.what;
    EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db.sig"), c.keeps ? newer.signature : ShippedSignature())
        << c.what;
    EXPECT_FALSE(test::FileExists(DataFolder() + L"database.db.sig-new")) << c.what;
  }
}

// A shipped database without a valid signature never goes in: the installed
// one stays, and a first install leaves none.
TEST_F(InstallerTest, AShippedDatabaseWithoutAValidSignatureIsNotCopied) {
  const SignedDatabase installed = MakeSignedDatabase(40, kShippedVersion - 3600);
  const struct {
    const char* what;
    std::string shippedSignature;  // empty: none
    std::wstring line;
  } cases[] = {
      {"no signature", "", L"Shipped database not copied: the database has no signature file"},
      {"another database's signature", installed.signature,
       L"Shipped database not copied: the database is not as long as signed"},
  };
  for (const auto& c : cases) {
    for (const bool first : {true, false}) {
      CleanMachine();
      LayOutProduct(kFolder, L"database.db.sig");
      if (!c.shippedSignature.empty()) WriteFileBytes(kFolder + L"database.db.sig", c.shippedSignature);
      velm::CreateFolders(DataFolder());
      if (!first) {
        WriteFileBytes(DataFolder() + L"database.db", installed.database);
        WriteFileBytes(DataFolder() + L"database.db.sig", installed.signature);
      }
      // With nothing valid in place the install fails.
      const auto [code, log] = RunQuiet(L"");
      EXPECT_EQ(code, first ? 1u : 0u) << c.what;
      ASSERT_FALSE(log.empty()) << c.what;
      EXPECT_EQ(log[0], LogLine(c.line, L"main")) << c.what;
      if (first) {
        EXPECT_FALSE(test::FileExists(DataFolder() + L"database.db")) << c.what;
      } else {
        EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db"), installed.database) << c.what;
        EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db.sig"), installed.signature) << c.what;
      }
    }
  }
}

// The shipped file cannot be read (held open without sharing): the data
// folder keeps its old database whole, no temp file stays, and the run goes
// on when that database is valid; it fails when it is not.
TEST_F(InstallerTest, AFailedDatabaseCopyLeavesTheOldDatabase) {
  const SignedDatabase valid = MakeSignedDatabase(40, kShippedVersion - 3600);
  for (const bool whole : {true, false}) {
    CleanMachine();
    velm::CreateFolders(DataFolder());
    const std::string old = whole ? valid.database : std::string("old");
    WriteFileBytes(DataFolder() + L"database.db", old);
    if (whole) WriteFileBytes(DataFolder() + L"database.db.sig", valid.signature);
    {
      UniqueHandle locked(::CreateFileW((kFolder + L"database.db").c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(locked);
      const auto [code, log] = RunQuiet(L"");
      EXPECT_EQ(code, whole ? 0u : 1u) << whole;
      ASSERT_GE(log.size(), 1u);
      EXPECT_NE(log[0].find("database.db"), std::string::npos) << log[0];
      EXPECT_NE(log[0].find("\" at \"main\""), std::string::npos) << log[0];
    }
    EXPECT_EQ(ReadFileBytes(DataFolder() + L"database.db"), old);
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((DataFolder() + L"*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "no temp file left behind";
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
    if (whole) {
      EXPECT_TRUE(WaitForServiceState(L"VelmoraService", SERVICE_RUNNING)) << "the run went on";
    }
  }
}

// A mistyped switch never installs: the user is told, the exit code says so,
// and the machine stays as it was. The switch itself is compared as Windows
// programs compare it.
TEST_F(InstallerTest, AnUnknownArgumentIsRefusedAndTheSwitchIgnoresCaseAndBlanks) {
  for (const wchar_t* args : {L"/u", L"-uninstall", L"/install", L"\"/uninstall\" more"}) {
    const auto [text, code] = RunAnswering(args);
    EXPECT_NE(text.find(L"Unknown command line"), std::wstring::npos) << Narrow(args) << ": " << Narrow(text);
    EXPECT_EQ(code, 2u) << Narrow(args);
    EXPECT_FALSE(QueryServiceEntry(L"VelmoraDriver").exists) << Narrow(args);
    EXPECT_FALSE(QueryServiceEntry(L"VelmoraService").exists) << Narrow(args);
    EXPECT_EQ(RunValue(), L"") << Narrow(args);
    EXPECT_TRUE(RunningFrom(kClient).empty()) << Narrow(args);
    EXPECT_TRUE(RunningFrom(kWelcome).empty()) << Narrow(args);
    const auto log = InstallerLog();
    ASSERT_EQ(log.size(), 1u) << Narrow(args);
    EXPECT_NE(log[0].find("Unknown command line"), std::string::npos) << log[0];
  }
  for (const wchar_t* args : {L"/UNINSTALL", L"\" /Uninstall \""}) {
    Install();
    ASSERT_NE(WaitForClient(), 0u);
    SetEnableLua(0);
    EXPECT_EQ(RunInstaller(kFolder, args), 0u) << Narrow(args);
    EXPECT_TRUE(WaitForServiceState(L"VelmoraService", 0)) << Narrow(args);
    EXPECT_TRUE(WaitForServiceState(L"VelmoraDriver", 0)) << Narrow(args);
    EXPECT_EQ(RunValue(), L"") << Narrow(args);
    EXPECT_EQ(EnableLua(), 1) << Narrow(args);
    EXPECT_TRUE(WaitUntil([] { return RunningFrom(kClient).empty(); }, 15000)) << Narrow(args);
    EXPECT_TRUE(RunningFrom(kWelcome).empty()) << "no welcome program but on a first install: " << Narrow(args);
    CleanMachine();
  }
}

// Entries left by an earlier build (unquoted command line) and by an install
// from another folder are brought to what this install writes, so the
// services run from the folder the Run value names.
TEST_F(InstallerTest, AnInstallOverOldEntriesBringsThemToThisFolder) {
  const struct {
    const char* name;
    std::wstring driverImage, serviceImage;
  } cases[] = {
      {"earlier build", kFolder + L"Velmora.sys", kFolder + L"Velmora.exe"},
      {"another folder", L"C:\\Velmora Old\\Velmora.sys", L"\"C:\\Velmora Old\\Velmora.exe\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CreateOldEntry(L"VelmoraDriver", c.driverImage, SERVICE_KERNEL_DRIVER);
    CreateOldEntry(L"VelmoraService", c.serviceImage, SERVICE_WIN32_OWN_PROCESS);
    const auto log = Install();
    EXPECT_EQ(std::count(log.begin(), log.end(), LogLine(L"CreateService failed " + ErrorText(1073), L"InstallDriver")), 2);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("ChangeServiceConfig") != std::string::npos; }), 0);

    const ServiceEntry driver = QueryServiceEntry(L"VelmoraDriver");
    EXPECT_EQ(driver.imagePath, kFolder + L"Velmora.sys");
    EXPECT_EQ(driver.type, DWORD{SERVICE_KERNEL_DRIVER});
    EXPECT_EQ(driver.startType, DWORD{SERVICE_AUTO_START});
    const ServiceEntry service = QueryServiceEntry(L"VelmoraService");
    EXPECT_EQ(service.imagePath, L"\"" + kFolder + L"Velmora.exe\"");
    EXPECT_EQ(service.type, DWORD{SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS});
    EXPECT_EQ(service.startType, DWORD{SERVICE_AUTO_START});
    EXPECT_TRUE(WaitForServiceState(L"VelmoraService", SERVICE_RUNNING)) << "started from this folder";
    EXPECT_EQ(RunValue(), L"\"" + kClient + L"\"");
    CleanMachine();
  }
}

// A Run value the installer may not delete (its key denies writes to
// everyone) does not keep User Account Control off: "EnableLUA" is still set,
// the failure is shown and logged, and the exit code says so.
TEST_F(InstallerTest, AnUndeletableRunValueStillSwitchesUserAccountControlOn) {
  Install();
  ASSERT_NE(WaitForClient(), 0u);
  SetEnableLua(0);
  const wchar_t kRun[] = L"MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  wchar_t everyone[] = L"S-1-1-0";
  EXPLICIT_ACCESSW deny{};
  deny.grfAccessPermissions = KEY_SET_VALUE;
  deny.grfAccessMode = DENY_ACCESS;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  deny.Trustee.ptstrName = everyone;
  PACL oldAcl = nullptr, newAcl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring runPath = kRun;
  ASSERT_EQ(::GetNamedSecurityInfoW(runPath.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &oldAcl, nullptr, &sd), ERROR_SUCCESS);
  PSID sid = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(everyone, &sid));
  deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  deny.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  ASSERT_EQ(::SetEntriesInAclW(1, &deny, oldAcl, &newAcl), ERROR_SUCCESS);
  ASSERT_EQ(::SetNamedSecurityInfoW(runPath.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    newAcl, nullptr), ERROR_SUCCESS);
  const auto [text, code] = RunAnswering(L"/uninstall");
  ::SetNamedSecurityInfoW(runPath.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, oldAcl,
                          nullptr);
  ::LocalFree(newAcl);
  ::LocalFree(sd);
  ::LocalFree(sid);
  EXPECT_EQ(EnableLua(), 1) << "switched back on whatever failed before";
  EXPECT_NE(RunValue(), L"") << "the value stayed";
  EXPECT_NE(text.find(L"Unable to"), std::wstring::npos) << Narrow(text);
  EXPECT_NE(text.find(L"Run"), std::wstring::npos) << Narrow(text);
  EXPECT_EQ(code, 0u) << "the uninstall completes: a package could never be removed otherwise";
  EXPECT_TRUE(WaitForServiceState(L"VelmoraService", 0));
}

// The package's uninstall (quiet) over a Run key that denies writes ends with
// 0 every time, the failure in its log: it completes, and a second one does too.
TEST_F(InstallerTest, AnUninstallWhoseRunValueResistsStillCompletes) {
  Install();
  ASSERT_NE(WaitForClient(), 0u);
  SetEnableLua(0);
  std::wstring runPath = L"MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  PACL oldAcl = nullptr, newAcl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(runPath.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &oldAcl, nullptr, &sd), ERROR_SUCCESS);
  PSID sid = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-1-0", &sid));
  EXPLICIT_ACCESSW deny{};
  deny.grfAccessPermissions = KEY_SET_VALUE;
  deny.grfAccessMode = DENY_ACCESS;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  deny.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  ASSERT_EQ(::SetEntriesInAclW(1, &deny, oldAcl, &newAcl), ERROR_SUCCESS);
  ASSERT_EQ(::SetNamedSecurityInfoW(runPath.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    newAcl, nullptr), ERROR_SUCCESS);
  const auto [first, log] = RunQuiet(L"/uninstall");
  const auto [second, secondLog] = RunQuiet(L"/uninstall");
  ::SetNamedSecurityInfoW(runPath.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, oldAcl,
                          nullptr);
  ::LocalFree(newAcl);
  ::LocalFree(sd);
  ::LocalFree(sid);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 0u) << "a second uninstall completes too";
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("Unable to open the Run key") != std::string::npos;
  })) << "the step that failed is in the log";
  EXPECT_TRUE(WaitForServiceState(L"VelmoraService", 0));
  EXPECT_TRUE(WaitForServiceState(L"VelmoraDriver", 0));
  EXPECT_EQ(EnableLua(), 1);
}

}  // namespace
}  // namespace velm
