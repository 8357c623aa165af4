// VelmInstaller.exe run from a product folder with a blank in its path, under
// Wine's real service manager, with the driver and service stand-ins in place
// of Velmora.sys and Velmora.exe. The database cases are in
// InstallerDatabaseWinTest.cpp, the unexpected machines in InstallerSafetyWinTest.cpp.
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
#include "tests/installer/InstallerFixture.h"
#include "tests/installer/ProductLayout.h"
#include "tests/installer/ServiceEntries.h"

namespace velm {
namespace {

using namespace test;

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

// A missing Run key is made: the client starts at the next logon.
TEST_F(InstallerTest, AMissingRunKeyIsMade) {
  const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  ASSERT_EQ(::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRunKey), ERROR_SUCCESS);
  EXPECT_EQ(RunQuiet(L"").first, 0u);
  EXPECT_EQ(RunValue(), L"\"" + kClient + L"\"");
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

// The machine's Run key denying writes to everyone while this lives.
class RunKeyDenyingWrites {
 public:
  RunKeyDenyingWrites() {
    if (::GetNamedSecurityInfoW(path_.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &oldAcl_, nullptr, &descriptor_) != ERROR_SUCCESS ||
        !::ConvertStringSidToSidW(L"S-1-1-0", &everyone_))
      return;
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions = KEY_SET_VALUE;
    deny.grfAccessMode = DENY_ACCESS;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone_);
    denying_ = ::SetEntriesInAclW(1, &deny, oldAcl_, &newAcl_) == ERROR_SUCCESS &&
               ::SetNamedSecurityInfoW(path_.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       newAcl_, nullptr) == ERROR_SUCCESS;
  }
  ~RunKeyDenyingWrites() {
    if (denying_)
      ::SetNamedSecurityInfoW(path_.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, oldAcl_,
                              nullptr);
    ::LocalFree(newAcl_);
    ::LocalFree(descriptor_);
    ::LocalFree(everyone_);
  }
  RunKeyDenyingWrites(const RunKeyDenyingWrites&) = delete;
  RunKeyDenyingWrites& operator=(const RunKeyDenyingWrites&) = delete;
  bool denying() const { return denying_; }

 private:
  std::wstring path_ = L"MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  PACL oldAcl_ = nullptr, newAcl_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PSID everyone_ = nullptr;
  bool denying_ = false;
};

// A Run value the installer may not delete (its key denies writes to
// everyone) does not keep User Account Control off, nor the uninstall from
// completing: "EnableLUA" is still set, the failure is shown (by hand) or
// logged (quiet, as the package runs it), and the exit code is 0 every time,
// so the package's uninstall can finish, now and again later.
TEST_F(InstallerTest, AnUndeletableRunValueNeitherKeepsUacOffNorStopsTheUninstall) {
  Install();
  ASSERT_NE(WaitForClient(), 0u);
  SetEnableLua(0);
  std::pair<std::wstring, DWORD> byHand;
  std::pair<DWORD, std::vector<std::string>> quiet;
  {
    const RunKeyDenyingWrites denied;
    ASSERT_TRUE(denied.denying());
    byHand = RunAnswering(L"/uninstall");
    SetEnableLua(0);
    quiet = RunQuiet(L"/uninstall");
  }
  const auto& [text, code] = byHand;
  EXPECT_NE(text.find(L"Unable to"), std::wstring::npos) << Narrow(text);
  EXPECT_NE(text.find(L"Run"), std::wstring::npos) << Narrow(text);
  EXPECT_EQ(code, 0u) << "the uninstall completes: a package could never be removed otherwise";
  const auto& [quietCode, log] = quiet;
  EXPECT_EQ(quietCode, 0u) << "a second uninstall completes too";
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("Unable to open the Run key") != std::string::npos;
  })) << "the step that failed is in the log";
  EXPECT_EQ(EnableLua(), 1) << "switched back on whatever failed before";
  EXPECT_NE(RunValue(), L"") << "the value stayed";
  EXPECT_TRUE(WaitForServiceState(L"VelmoraService", 0));
  EXPECT_TRUE(WaitForServiceState(L"VelmoraDriver", 0));
}

}  // namespace
}  // namespace velm
