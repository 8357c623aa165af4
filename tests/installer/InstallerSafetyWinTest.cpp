// VelmInstaller.exe where the machine is not as the install expects: the
// all-users data folder, which every user may write, with a link planted
// there (a Unix symbolic link in the prefix, which Wine follows as Windows
// follows a junction) that neither the install nor the user-data removal
// follows; the removal taking the product's files and nothing else; programs
// of the product's names in another folder; an entry marked for deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shared/AppFolders.h"
#include "shared/WinHandle.h"
#include "shared/FileLayer.h"
#include "shared/Logger.h"
#include "testbed/support/TestSupport.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/installer/ProductLayout.h"
#include "tests/installer/ServiceEntries.h"

namespace velm {
namespace {

using namespace test;

const std::wstring kVictim = L"C:\\windows\\velm-victim\\";

std::wstring Bare(const std::wstring& folder) { return folder.substr(0, folder.size() - 1); }

bool Contains(const std::vector<std::string>& log, const std::string& part) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& log) {
  std::string all;
  for (const auto& l : log) all += l + "\n";
  return all;
}

// The files a user's victim folder holds, by name and content.
const std::vector<std::pair<std::wstring, std::string>> kVictimFiles = {
    {L"keep.txt", "the victim's own"}, {L"database.db", "the victim's database"},
    {L"settings.dat", "the victim's settings"}, {L"database.db.sig", "the victim's signature"}};

class SafetyTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    ASSERT_TRUE(RemoveDataFolder());
    ::CreateDirectoryW(Bare(kVictim).c_str(), nullptr);
    for (const auto& [name, bytes] : kVictimFiles) WriteFileBytes(kVictim + name, bytes);
  }
  void TearDown() override {
    RemoveDataFolder();
    for (const auto& [name, bytes] : kVictimFiles) ::DeleteFileW((kVictim + name).c_str());
    ::RemoveDirectoryW(Bare(kVictim).c_str());
    InstallerTest::TearDown();
  }

  void ExpectVictimUntouched(const char* when) {
    for (const auto& [name, bytes] : kVictimFiles)
      EXPECT_EQ(ReadFileBytes(kVictim + name), bytes) << when << ": " << Narrow(name);
    WIN32_FIND_DATAW found{};
    size_t count = 0;
    const HANDLE search = ::FindFirstFileW((kVictim + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do ++count;
      while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    EXPECT_EQ(count, kVictimFiles.size() + 2) << when << ": nothing added (\".\" and \"..\" besides)";
  }
};

// The data folder itself made a link to another folder: the install writes
// nothing there and fails (no valid database in place), and the user-data
// removal deletes nothing there; both say why in their log.
TEST_F(SafetyTest, ALinkedDataFolderIsNeverFollowed) {
  ASSERT_TRUE(MakeUnixLink(Bare(DataFolder()), Bare(kVictim)));
  ASSERT_TRUE(::GetFileAttributesW(Bare(DataFolder()).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
      << "Wine shows a linked folder as a reparse point";

  const auto [installCode, installLog] = RunQuiet(L"");
  EXPECT_EQ(installCode, 1u);
  EXPECT_TRUE(Contains(installLog, "is a link (reparse point): refused")) << Joined(installLog);
  EXPECT_FALSE(QueryServiceEntry(L"VelmoraService").exists);
  ExpectVictimUntouched("install");

  const auto [removeCode, removeLog] = RunQuiet(L"/removeuserdata");
  EXPECT_EQ(removeCode, 1u);
  EXPECT_TRUE(Contains(removeLog, "is a link (reparse point): refused")) << Joined(removeLog);
  ExpectVictimUntouched("user-data removal");
}

// Links to the victim's files in a real data folder: the install neither
// reads through nor replaces them, the removal deletes none of them (nor
// what they name), and the product's own files still go.
TEST_F(SafetyTest, LinkedFilesInTheDataFolderAreNeverFollowed) {
  ASSERT_EQ(RunQuiet(L"").first, 0u);  // a data folder of the installer's own
  CleanMachine();  // its client ended, its database and signature gone
  ::DeleteFileW((DataFolder() + L"settings.dat").c_str());
  ASSERT_TRUE(MakeUnixLink(DataFolder() + L"database.db", kVictim + L"database.db"));
  ASSERT_TRUE(MakeUnixLink(DataFolder() + L"settings.dat", kVictim + L"settings.dat"));
  ASSERT_TRUE(MakeUnixLink(DataFolder() + L"database.db.sig-new", kVictim + L"database.db.sig"));

  const auto [installCode, installLog] = RunQuiet(L"");
  EXPECT_EQ(installCode, 1u) << "no database of ours can go in";
  EXPECT_TRUE(Contains(installLog, "database.db\" leads to \"C:\\windows\\velm-victim\\database.db\": refused"))
      << Joined(installLog);
  ExpectVictimUntouched("install");

  WriteFileBytes(DataFolder() + L"db_backup.db", std::string("ours"));
  WriteFileBytes(DataFolder() + L"database.db.sig", std::string("ours"));
  const auto [removeCode, removeLog] = RunQuiet(L"/removeuserdata");
  EXPECT_EQ(removeCode, 1u) << "the links are refused, and said so";
  for (const char* name : {"database.db", "settings.dat", "database.db.sig-new"})
    EXPECT_TRUE(Contains(removeLog, std::string(name) + "\" leads to")) << name << "\n" << Joined(removeLog);
  EXPECT_FALSE(test::FileExists(DataFolder() + L"db_backup.db")) << "the product's own file went";
  EXPECT_FALSE(test::FileExists(DataFolder() + L"database.db.sig"));
  ExpectVictimUntouched("user-data removal");
}

// Every file the product makes in the data folder goes; a user's own file and
// folder there stay (and with them the folder). Once only ours are left, the
// folder goes too; with no folder there is nothing to do.
TEST_F(SafetyTest, RemoveUserDataTakesTheProductsFilesAndNothingElse) {
  const wchar_t* ours[] = {L"settings.dat", L"settings.dat.unreadable", L"database.db", L"database.db.sig",
                           L"db_backup.db", L"db_unpacked.dat", L"database.db_decrypted.dat",
                           L"settings.dat.4120.17.tmp", L"database.db.sig-new", L"database.db.sig-new.88.2",
                           L"database.db.sig-new.88.2.88.3.tmp", L"~velm-update-4120-1.part"};
  const wchar_t* theirs[] = {L"notes.txt", L"settings.dat.bak"};
  ASSERT_TRUE(velm::CreateFolders(DataFolder()));
  for (const wchar_t* name : ours) WriteFileBytes(DataFolder() + name, std::string("x"));
  for (const wchar_t* name : theirs) WriteFileBytes(DataFolder() + name, std::string("mine"));
  ASSERT_TRUE(::CreateDirectoryW((DataFolder() + L"My Stuff").c_str(), nullptr));

  const auto [code, log] = RunQuiet(L"/removeuserdata");
  EXPECT_EQ(code, 0u) << Joined(log);
  for (const wchar_t* name : ours) EXPECT_FALSE(test::FileExists(DataFolder() + name)) << Narrow(name);
  for (const wchar_t* name : theirs) EXPECT_EQ(ReadFileBytes(DataFolder() + name), std::string("mine")) << Narrow(name);
  EXPECT_TRUE(Contains(log, "kept: 3 other entries in it")) << Joined(log);

  for (const wchar_t* name : theirs) ::DeleteFileW((DataFolder() + name).c_str());
  ::RemoveDirectoryW((DataFolder() + L"My Stuff").c_str());
  WriteFileBytes(DataFolder() + L"settings.dat", std::string("x"));
  EXPECT_EQ(RunQuiet(L"/removeuserdata").first, 0u);
  EXPECT_EQ(::GetFileAttributesW(Bare(DataFolder()).c_str()), INVALID_FILE_ATTRIBUTES) << "the empty folder went";
  const auto [again, againLog] = RunQuiet(L"/removeuserdata");
  EXPECT_EQ(again, 0u);
  EXPECT_TRUE(Contains(againLog, "nothing to remove")) << Joined(againLog);
}

// Programs of the product's names in another folder are not the product's:
// the uninstall ends the welcome program of the product folder (which does
// not close on request) and leaves them running.
TEST_F(SafetyTest, TheUninstallEndsOnlyTheProgramsOfTheProductFolder) {
  const std::wstring other = L"C:\\Other App\\";
  ::CreateDirectoryW(Bare(other).c_str(), nullptr);
  std::vector<ChildProcess> strangers;
  for (const wchar_t* name : {L"VelmClient.exe", L"VelmWelcome.exe"}) {
    ASSERT_TRUE(::CopyFileW((kFolder + L"VelmWelcome.exe").c_str(), (other + name).c_str(), FALSE));
    strangers.emplace_back(other + name, L"");
  }
  ASSERT_EQ(RunQuiet(L"/firstinstall").first, 0u);
  ASSERT_TRUE(WaitUntil([&] { return !RunningFrom(kFolder + L"VelmWelcome.exe").empty(); }, 15000));

  EXPECT_EQ(RunQuiet(L"/uninstall").first, 0u);
  EXPECT_TRUE(WaitUntil([&] { return RunningFrom(kFolder + L"VelmWelcome.exe").empty(); }, 15000))
      << "the product folder's welcome program was ended";
  EXPECT_TRUE(WaitUntil([&] { return RunningFrom(kFolder + L"VelmClient.exe").empty(); }, 15000));
  for (ChildProcess& stranger : strangers)
    EXPECT_EQ(::WaitForSingleObject(stranger.handle(), 0), DWORD{WAIT_TIMEOUT}) << "another folder's program runs on";
  strangers.clear();  // ended by their ids
  for (const wchar_t* name : {L"VelmClient.exe", L"VelmWelcome.exe"}) ::DeleteFileW((other + name).c_str());
  ::RemoveDirectoryW(Bare(other).c_str());
}

// An entry an earlier uninstall deleted while something still holds it open
// (a driver that cannot unload, a service still stopping) stays marked for
// deletion: the install waits a while, then makes what it can and says a
// restart is needed, without failing (the package would roll it all back).
// Once the entry is gone, a repair makes it.
TEST_F(SafetyTest, AnEntryMarkedForDeletionNeedsARestartNotARollback) {
  UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager);
  UniqueServiceHandle held(::CreateServiceW(manager.get(), L"VelmoraDriver", L"VelmoraDriver", SERVICE_ALL_ACCESS,
                                            SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                            (kFolder + L"Velmora.sys").c_str(), nullptr, nullptr, nullptr, nullptr,
                                            nullptr));
  ASSERT_TRUE(held);
  ASSERT_TRUE(::DeleteService(held.get()));  // marked while this handle is open

  const auto [code, log] = RunQuiet(L"");
  EXPECT_EQ(code, 0u) << Joined(log);
  EXPECT_TRUE(Contains(log, "VelmoraDriver is marked for deletion until the system restarts")) << Joined(log);
  EXPECT_TRUE(Contains(log, "Install needs a restart")) << Joined(log);
  EXPECT_TRUE(WaitForServiceState(L"VelmoraService", SERVICE_RUNNING)) << "what could be made runs";
  EXPECT_NE(RunValue(), L"");

  held.reset();  // the "restart": the marked entry goes
  EXPECT_TRUE(WaitUntil([] { return !QueryServiceEntry(L"VelmoraDriver").exists; }, 10000));
  EXPECT_EQ(RunQuiet(L"").first, 0u) << "the repair";
  EXPECT_TRUE(WaitForServiceState(L"VelmoraDriver", SERVICE_RUNNING));
}

}  // namespace
}  // namespace velm
