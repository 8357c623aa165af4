// What an update run finds in the data folder and leaves there: one database
// run at a time on the machine, a damaged database repaired by its own
// version, no version lowered, names in the way said before anything moves.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "client/database/DbSignatureFiles.h"
#include "client/database/InetUpdate.h"
#include "client/database/UpdateList.h"
#include "shared/DatabaseRunLock.h"
#include "shared/FileLayer.h"
#include "shared/WinHandle.h"
#include "testbed/harness/UpdateRunSuite.h"
#include "testbed/support/DatabaseRunLockHolder.h"
#include "testbed/support/TestSupport.h"

namespace velm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::vector<std::wstring> kUpdatedNames{L"database.db", L"database.db.sig"};

class UpdateDataFolderTest : public UpdateRunSuite {
 protected:
  TInetUpdateThread::Target Target(const std::wstring& folder) const {
    TInetUpdateThread::Target target{folder, &CheckTestDatabase, std::chrono::milliseconds(2000)};
    target.lockWait = 20s;
    return target;
  }
  RunRecord RunToEnd(const TInetUpdateThread::Target& target) {
    UpdateRun run(UpdateListUrl(L"2.75"), target);
    run.Start();
    EXPECT_TRUE(PumpUntilNoRun(*app_));
    return run.Record();
  }
  RunRecord RunToEnd(const std::wstring& folder) { return RunToEnd(Target(folder)); }
  // Serves `bytes` as NAME signed at `version`.
  void Serve(const std::string& name, const std::string& bytes, uint64_t version) const {
    server_.SetUnsignedFile(name, bytes);
    server_.SetUnsignedFile(name + ".sig", SignTestDatabase(bytes, version));
  }
  static bool Has(const RunRecord& record, const std::wstring& piece) {
    for (const std::wstring& line : record.lines)
      if (line.find(piece) != std::wstring::npos) return true;
    return false;
  }
};

// Two runs of the project's own steps, v6 and v7, each under the machine's
// lock as every database run takes it: v6 staged and moved its database, then
// pauses; v7 tries to run meanwhile. Without the lock v7 would go in between
// and v6's commit would leave v7's database under v6's signature.
TEST_F(UpdateDataFolderTest, TwoRunsOnTheMachineDoNotInterleave) {
  const std::string v6 = TestDatabase('6', 3000), v7 = TestDatabase('7', 4000);
  const uint64_t version = NextTestVersion();
  DataFolderScope data(TestDatabase('5', 2000));
  data.Write(L"database.db.sig", SignTestDatabase(TestDatabase('5', 2000), version));
  const std::wstring folder = data.Path();
  UniqueHandle moved(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle v7Done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const auto run = [&](const std::string& bytes, uint64_t v, HANDLE afterMove, HANDLE waitFor) {
    DatabaseRunLock lock = DatabaseRunLock::Take(20000);
    ASSERT_TRUE(lock.held());
    RepairSignature(folder, TrustedDatabaseKeys());
    const std::string signature = SignTestDatabase(bytes, v);
    const StagedSignature staged =
        StageSignature(folder, std::span(reinterpret_cast<const uint8_t*>(signature.data()), signature.size()));
    ReplaceFileWith(folder + L"database.db", std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (afterMove) ::SetEvent(afterMove);
    // Give the other run every chance to go in between.
    if (waitFor) ::WaitForSingleObject(waitFor, 1500);
    CommitSignature(folder, staged);
  };
  // A step that fails (the other run took a file away) fails the test, not the program.
  const auto guarded = [&](const std::string& bytes, uint64_t v, HANDLE afterMove, HANDLE waitFor) {
    try {
      run(bytes, v, afterMove, waitFor);
    } catch (const TFileError& e) {
      ADD_FAILURE() << "a run's step failed: " << Narrow(e.Text());
      if (afterMove) ::SetEvent(afterMove);
    }
  };
  std::thread first([&] { guarded(v6, version + 1, moved.get(), v7Done.get()); });
  ASSERT_EQ(::WaitForSingleObject(moved.get(), 20000), WAIT_OBJECT_0);
  std::thread second([&] {
    guarded(v7, version + 2, nullptr, nullptr);
    ::SetEvent(v7Done.get());
  });
  first.join();
  second.join();
  const InstalledDatabase installed = ReadInstalledDatabase(folder, TrustedDatabaseKeys());
  EXPECT_TRUE(installed.intact) << "database.db is not the database its signature signs";
  EXPECT_EQ(installed.signedVersion, version + 2);
  EXPECT_TRUE(data.Database() == v7);
  EXPECT_EQ(data.Names(), kUpdatedNames);
}

// An update run waits for a run that holds the lock (here: the installer's)
// and touches no file meanwhile; it goes on once the lock is free. A run that
// cannot get it in time ends with a line saying so; a cancel ends the wait.
TEST_F(UpdateDataFolderTest, AnUpdateRunWaitsForTheMachinesDatabaseRun) {
  const std::string a = TestDatabase('A', 5000);
  server_.SetList("a|");
  server_.SetFile("a", a);
  const std::string old = TestDatabase('O', 1000);
  {
    DataFolderScope data(old);
    data.Write(L"database.db.sig-new", "left by an earlier run");
    test::DatabaseRunLockHolder installer;
    ASSERT_TRUE(installer.held());
    UpdateRun run(UpdateListUrl(L"2.75"), Target(data.Path()));
    run.Start();
    ASSERT_TRUE(PumpUntil(*app_, [&] { return Has(run.Record(), L"Waiting for another update"); }, 10s));
    EXPECT_TRUE(server_.Requests().empty()) << "the run went on without the lock";
    EXPECT_TRUE(fs::exists(data.Path() + L"database.db.sig-new")) << "the repair ran without the lock";
    installer.Release();
    ASSERT_TRUE(PumpUntilNoRun(*app_));
    ASSERT_FALSE(run.Record().finished.empty());
    EXPECT_EQ(run.Record().finished.back(), std::make_pair(false, false));
    EXPECT_TRUE(data.Database() == a);
    EXPECT_EQ(data.Names(), kUpdatedNames);
  }
  {
    server_.ClearRequests();
    DataFolderScope data(old);
    test::DatabaseRunLockHolder installer;
    TInetUpdateThread::Target target = Target(data.Path());
    target.lockWait = 1500ms;
    const RunRecord record = RunToEnd(target);
    ASSERT_FALSE(record.finished.empty());
    EXPECT_EQ(record.finished.back(), std::make_pair(false, true));
    EXPECT_TRUE(Has(record, L"another update of the threat database")) << "no line says why";
    EXPECT_EQ(record.failure, UpdateFailure::DataFolder);
    EXPECT_EQ(data.Database(), old);
    EXPECT_TRUE(server_.Requests().empty());
  }
  {
    DataFolderScope data(old);
    test::DatabaseRunLockHolder installer;
    UpdateRun run(UpdateListUrl(L"2.75"), Target(data.Path()));
    run.Start();
    ASSERT_TRUE(PumpUntil(*app_, [&] { return Has(run.Record(), L"Waiting for another update"); }, 10s));
    run.CancelFlag() = true;
    EXPECT_TRUE(PumpUntilNoRun(*app_, 5s)) << "a cancel did not end the wait";
    EXPECT_TRUE(run.Record().finished.empty());
    EXPECT_EQ(data.Database(), old);
  }
}

// database.db missing, cut short or another database under the installed
// signature: the next run that offers the signed version puts it in place.
TEST_F(UpdateDataFolderTest, AMissingOrDamagedDatabaseIsRepairedByItsOwnVersion) {
  const std::string installed = TestDatabase('I', 6000);
  const uint64_t version = NextTestVersion();
  Serve("same", installed, version);
  server_.SetList("same|");
  const struct {
    const char* what;
    std::optional<std::string> database;  // nullopt: deleted
  } cases[] = {
      {"deleted", std::nullopt},
      {"cut short", installed.substr(0, 1000)},
      {"another database", TestDatabase('X', 6000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataFolderScope data(installed);
    data.Write(L"database.db.sig", SignTestDatabase(installed, version));
    if (c.database) {
      data.Write(L"database.db", *c.database);
    } else {
      fs::remove(data.Path() + L"database.db");
    }
    EXPECT_EQ(InstalledDatabaseVersion(data.Path(), TrustedDatabaseKeys()), 0u) << "shown as installed";
    const RunRecord record = RunToEnd(data.Path());
    ASSERT_FALSE(record.finished.empty());
    EXPECT_EQ(record.finished.back(), std::make_pair(false, false));
    EXPECT_TRUE(data.Database() == installed);
    EXPECT_EQ(data.Names(), kUpdatedNames);
    EXPECT_EQ(InstalledDatabaseVersion(data.Path(), TrustedDatabaseKeys()), version);
    // Intact now: the same version is the latest update again.
    const RunRecord again = RunToEnd(data.Path());
    ASSERT_FALSE(again.finished.empty());
    EXPECT_EQ(again.finished.back(), std::make_pair(true, false));
  }
}

// No run lowers the version: a lower staged signature of the installed bytes
// is removed, not completed; with database.db.sig gone, the version the
// client accepted before (kept in its settings) still turns an older release away.
TEST_F(UpdateDataFolderTest, NoRunLowersTheVersion) {
  const std::string installed = TestDatabase('I', 6000), older = TestDatabase('P', 6000);
  const uint64_t low = NextTestVersion(), version = NextTestVersion();
  server_.SetList("");
  {
    SCOPED_TRACE("a lower staged signature of the installed bytes");
    DataFolderScope data(installed);
    const std::string signature = SignTestDatabase(installed, version);
    data.Write(L"database.db.sig", signature);
    data.Write(L"database.db.sig-new", SignTestDatabase(installed, low));
    data.Write(L"database.db.sig-new.77.1", SignTestDatabase(installed, low));
    const RunRecord record = RunToEnd(data.Path());
    EXPECT_EQ(record.finished.back(), std::make_pair(true, false));
    EXPECT_EQ(data.Signature(), signature);
    EXPECT_EQ(data.Names(), kUpdatedNames);
  }
  {
    SCOPED_TRACE("database.db.sig deleted, a lower one staged");
    DataFolderScope data(installed);
    data.Write(L"database.db.sig-new", SignTestDatabase(installed, low));
    TInetUpdateThread::Target target = Target(data.Path());
    target.keptVersion = version;
    RunToEnd(target);
    EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});
  }
  {
    SCOPED_TRACE("database.db.sig deleted, an older release offered");
    Serve("older", older, low);
    server_.SetList("older|");
    DataFolderScope data(installed);
    TInetUpdateThread::Target target = Target(data.Path());
    target.keptVersion = version;
    const RunRecord record = RunToEnd(target);
    ASSERT_FALSE(record.finished.empty());
    EXPECT_EQ(record.finished.back(), std::make_pair(false, true));
    EXPECT_EQ(record.failure, UpdateFailure::Refused);
    EXPECT_EQ(data.Database(), installed);
    EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});
  }
}

// A name the run must write that something blocks ends the run before
// anything moves, saying what is in the way; staged names of the run's own
// are never blocked, and temp files of a killed run go at the next run.
TEST_F(UpdateDataFolderTest, NamesInTheWayAreSaidBeforeAnythingMoves) {
  const std::string a = TestDatabase('A', 5000);
  const std::string old = TestDatabase('O', 1000);
  server_.SetList("a|");
  server_.SetFile("a", a);
  {
    SCOPED_TRACE("a folder named database.db.sig");
    DataFolderScope data(old);
    fs::create_directory(data.Path() + L"database.db.sig");
    const RunRecord record = RunToEnd(data.Path());
    ASSERT_FALSE(record.finished.empty());
    EXPECT_EQ(record.finished.back(), std::make_pair(false, true));
    EXPECT_EQ(record.databaseChanged, 0) << "DB_UPDATED would go out";
    EXPECT_EQ(data.Database(), old);
    EXPECT_TRUE(Has(record, L"a folder named " + data.Path() + L"database.db.sig")) << "no line says what blocks";
    EXPECT_EQ(record.failure, UpdateFailure::DataFolder);
    EXPECT_NE(record.failureDetail.find(L"database.db.sig"), std::wstring::npos);
    EXPECT_EQ(data.Names(), (std::vector<std::wstring>{L"database.db", L"database.db.sig"}));
  }
  {
    SCOPED_TRACE("folders under the staged names, temp files of a killed run");
    DataFolderScope data(old);
    // The next few names this process will stage under (its counter, read
    // through a temp name of the same series), each a folder.
    const std::wstring probe = UniqueTempPathBeside(L"x");  // x.<pid>.<n>.tmp
    const std::size_t dot = probe.find(L'.', 2);
    const std::wstring pid = probe.substr(2, dot - 2);
    const int next = std::stoi(probe.substr(dot + 1)) + 1;
    fs::create_directory(data.Path() + L"database.db.sig-new");
    for (int n = next; n < next + 8; ++n)
      fs::create_directory(data.Path() + L"database.db.sig-new." + pid + L"." + std::to_wstring(n));
    data.Write(L"database.db.sig-new.4242.7.tmp", "cut short");
    data.Write(L"database.db.sig-new.4242.8", "cut short too");
    const RunRecord record = RunToEnd(data.Path());
    ASSERT_FALSE(record.finished.empty());
    EXPECT_EQ(record.finished.back(), std::make_pair(false, false));
    EXPECT_TRUE(data.Database() == a);
    EXPECT_EQ(data.Signature(), server_.File("a.sig"));
    EXPECT_FALSE(fs::exists(data.Path() + L"database.db.sig-new.4242.7.tmp"));
    EXPECT_FALSE(fs::exists(data.Path() + L"database.db.sig-new.4242.8"));
  }
}

}  // namespace
}  // namespace velm::test
