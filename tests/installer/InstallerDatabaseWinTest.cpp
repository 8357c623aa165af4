// VelmInstaller.exe and the database it puts in the data folder: which one
// goes in (the shipped one only when validly signed and newer), what stays
// after a failed copy, and that an install without a valid database in
// place fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "shared/AppFolders.h"
#include "shared/FileLayer.h"
#include "shared/WinHandle.h"
#include "testbed/support/TestSupport.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/installer/ProductLayout.h"
#include "tests/installer/ServiceEntries.h"

namespace velm {
namespace {

using namespace test;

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
    ::DeleteFileW((path + L".sig").c_str());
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

}  // namespace
}  // namespace velm
