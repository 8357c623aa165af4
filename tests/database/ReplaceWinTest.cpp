// ReplaceDatabase while another program (the protection service) holds
// database.db open: a short wait, then the old file stays whole and the
// replace reports failure; a file let go during the wait is replaced. And a
// stored file named by the short name the file system gave a product file.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/database/Database.h"
#include "shared/WinHandle.h"
#include "tools/velmdb/DatabaseWriter.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// The folder name is fixed rather than per test. Each test starts with database.db holding "old
// database" and download.tmp holding "new database".
class ReplaceWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / "velm-db-replace-win";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write("database.db", "old database");
    Write("download.tmp", "new database");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  void Write(const char* name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string Read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A share mode of 0 denies every other open of database.db while the handle is held, so the
  // replace cannot move the new file over it.
  UniqueHandle OpenUnshared() const {
    return UniqueHandle(::CreateFileW((dir_ / "database.db").wstring().c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  }
  fs::path dir_;
};

// The handle is held for the whole call. ReplaceDatabase must give up within 10 seconds and return
// false. The handle is released before Read, which would otherwise be refused as well.
TEST_F(ReplaceWinTest, AFileHeldOpenStaysAsItWasAndTheReplaceFails) {
  UniqueHandle held = OpenUnshared();
  ASSERT_TRUE(held.valid());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReplaceDatabase((dir_ / "download.tmp").wstring(), (dir_ / "").wstring()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  held.reset();
  EXPECT_EQ(Read("database.db"), "old database");
  EXPECT_EQ(Read("download.tmp"), "new database");
}

// Another thread releases the handle after 300 ms. The replace succeeding shows its wait outlasts
// that delay, and the join comes before the checks so the thread is finished.
TEST_F(ReplaceWinTest, AFileLetGoDuringTheWaitIsReplaced) {
  UniqueHandle held = OpenUnshared();
  ASSERT_TRUE(held.valid());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.reset();
  });
  EXPECT_TRUE(ReplaceDatabase((dir_ / "download.tmp").wstring(), (dir_ / "").wstring()));
  release.join();
  EXPECT_EQ(Read("database.db"), "new database");
  EXPECT_FALSE(fs::exists(dir_ / "download.tmp"));
}

// For each product file, the file system's short name is fetched, and the test is skipped when the
// volume gives none. A container storing a file under that short name must be refused by the check
// on bytes alone, fail to load, and leave the product file's "kept" text unchanged.
TEST_F(ReplaceWinTest, AStoredFileNamedByAProductFilesShortNameIsRefusedAndTheFileStays) {
  for (const char* own : {"db_backup.db", "settings.dat.unreadable"}) {
    Write(own, "kept");
    wchar_t shortPath[MAX_PATH] = {};
    ASSERT_GT(::GetShortPathNameW((dir_ / own).wstring().c_str(), shortPath, MAX_PATH), 0u);
    const std::wstring shortName = fs::path(shortPath).filename().wstring();
    if (shortName == fs::path(own).wstring()) GTEST_SKIP() << "the volume gives no short names";
    dbwriter::DatabasePlan plan;
    plan.tables = {{"Threats", std::nullopt, {}}};
    // Each wchar_t of the short name is copied into a char to form the stored name.
    plan.moreFiles = {{"", std::string(shortName.begin(), shortName.end()), {'x'}}};
    const dbwriter::Bytes file = dbwriter::BuildDatabase(plan, kDatabasePassPhrase);
    EXPECT_NE(CheckDatabaseBytes(file), std::nullopt) << own;
    std::ofstream(dir_ / "database.db", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    TDataBase db(kDatabasePassPhrase, (dir_ / "").wstring());
    // The log is discarded here, because only the throw and the untouched file are checked.
    db.SetLog([](std::wstring_view, std::wstring_view) {});
    EXPECT_THROW(db.LoadDataBase((dir_ / "database.db").wstring()), TDatabaseError) << own;
    EXPECT_EQ(Read(own), "kept") << own;
  }
}

}  // namespace
}  // namespace velm
