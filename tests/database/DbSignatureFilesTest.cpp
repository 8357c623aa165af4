// database.db.sig in a data folder: the installed version, the two moves of a
// new database and its signature, and the repair of a run cut short between them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/database/DbSignatureFiles.h"
#include "tools/velmdb/DbSigner.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const dbsigner::KeyPair& Maker() {
  static const dbsigner::KeyPair key = dbsigner::GenerateKeyPair(6);
  return key;
}

Bytes Signature(const Bytes& database, uint64_t version) {
  const auto record = SerializeDbSignature(dbsigner::SignDatabase(database, version, Maker()));
  return Bytes(record.begin(), record.end());
}

// The names the repair completes or removes: staged signatures and their temp files.
bool TakenByTheRepair(std::wstring_view name) {
  return IsStagedSignatureName(name) || IsStagedSignatureTempName(name);
}

class DbSignatureFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("velm-dbsig-") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Installed: database A, version 100.
    Write("database.db", oldDb_);
    Write("database.db.sig", oldSig_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::wstring Folder() const { return (dir_ / "").wstring(); }
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool Exists(const std::string& name) const { return fs::exists(dir_ / name); }
  // No staged signature of any run is left.
  bool NothingStaged() const {
    for (const auto& entry : fs::directory_iterator(dir_))
      if (TakenByTheRepair(entry.path().filename().wstring())) return false;
    return true;
  }
  uint64_t Installed() const { return InstalledDatabaseVersion(Folder(), keys_); }

  fs::path dir_;
  const std::vector<TDbKey> keys_{TDbKey{Maker().id, Maker().publicKey, "maker"}};
  const Bytes oldDb_ = Bytes(800, 0xA0), newDb_ = Bytes(900, 0xB0);
  const Bytes oldSig_ = Signature(oldDb_, 100), newSig_ = Signature(newDb_, 200);
};

TEST_F(DbSignatureFilesTest, TheInstalledVersionIsThatOfAValidSignature) {
  EXPECT_EQ(Installed(), 100u);
  fs::remove(dir_ / "database.db.sig");
  EXPECT_EQ(Installed(), 0u);
  Write("database.db.sig", Bytes(1 << 20, 0));  // far too large: never read whole
  EXPECT_EQ(Installed(), 0u);
}

TEST_F(DbSignatureFilesTest, DatabaseFirstThenItsSignature) {
  const StagedSignature staged = StageSignature(Folder(), newSig_);
  EXPECT_EQ(Read("database.db.sig"), oldSig_);  // staged only
  Write("database.db", newDb_);                  // the run's move of the database
  CommitSignature(Folder(), staged);
  EXPECT_EQ(Read("database.db.sig"), newSig_);
  EXPECT_TRUE(NothingStaged());
  EXPECT_EQ(Installed(), 200u);
  EXPECT_EQ(RepairSignature(Folder(), keys_), SignatureRepair::Nothing);
}

TEST_F(DbSignatureFilesTest, ACutBetweenTheMovesIsCompletedByTheNextRun) {
  StageSignature(Folder(), newSig_);
  Write("database.db", newDb_);
  // The process ends here. database.db is new, its signature still the old one.
  EXPECT_EQ(RepairSignature(Folder(), keys_), SignatureRepair::Completed);
  EXPECT_EQ(Read("database.db.sig"), newSig_);
  EXPECT_EQ(Read("database.db"), newDb_);
  EXPECT_TRUE(NothingStaged());
  EXPECT_EQ(Installed(), 200u);
}

TEST_F(DbSignatureFilesTest, ACutBeforeTheDatabaseMovedLeavesBothOldFiles) {
  StageSignature(Folder(), newSig_);
  // The process ends before database.db was replaced.
  EXPECT_EQ(RepairSignature(Folder(), keys_), SignatureRepair::Discarded);
  EXPECT_EQ(Read("database.db"), oldDb_);
  EXPECT_EQ(Read("database.db.sig"), oldSig_);
  EXPECT_TRUE(NothingStaged());
  EXPECT_EQ(Installed(), 100u);
}

TEST_F(DbSignatureFilesTest, AStagedFileThatSignsNothingHereIsRemoved) {
  for (const Bytes& staged : {Bytes{}, Bytes(128, 0x55), Signature(Bytes(5, 1), 300)}) {
    Write("database.db.sig-new", staged);
    EXPECT_EQ(RepairSignature(Folder(), keys_), SignatureRepair::Discarded);
    EXPECT_EQ(Read("database.db.sig"), oldSig_);
    EXPECT_TRUE(NothingStaged());
  }
  fs::remove(dir_ / "database.db");
  Write("database.db.sig-new", newSig_);
  EXPECT_EQ(RepairSignature(Folder(), keys_), SignatureRepair::Discarded);
  EXPECT_EQ(Read("database.db.sig"), oldSig_);
}

// Each run stages under a name of its own, created new: a name something
// else took already (a folder, a file, a link) is passed over, never written.
TEST_F(DbSignatureFilesTest, EachRunStagesUnderANewNameOfItsOwn) {
  const StagedSignature first = StageSignature(Folder(), newSig_);
  const std::wstring stem = Folder() + L"database.db.sig-new.";
  ASSERT_TRUE(first.path.starts_with(stem)) << fs::path(first.path).string();
  // The next name of the series, planted as a folder and as a file.
  const std::wstring rest = first.path.substr(stem.size());  // <pid>.<n>
  const std::wstring pid = rest.substr(0, rest.find(L'.'));
  const int n = std::stoi(rest.substr(rest.find(L'.') + 1));
  fs::create_directory(stem + pid + L"." + std::to_wstring(n + 1));
  Write(fs::path(stem + pid + L"." + std::to_wstring(n + 2)).filename().string(), Bytes{1, 2, 3});
  const StagedSignature second = StageSignature(Folder(), newSig_);
  EXPECT_NE(second.path, first.path);
  EXPECT_EQ(Read(fs::path(stem + pid + L"." + std::to_wstring(n + 2)).filename().string()), (Bytes{1, 2, 3}));
  EXPECT_EQ(Read(fs::path(second.path).filename().string()), newSig_);
  DiscardStagedSignature(first);
  EXPECT_FALSE(fs::exists(first.path));
}

TEST(DbSignatureNames, StagedNamesOfEveryVersionAndTheirTempFiles) {
  for (const wchar_t* name : {L"database.db.sig-new", L"database.db.sig-new.12.3", L"database.db.sig-new.12.3.tmp",
                              L"DATABASE.DB.SIG-NEW", L"database.db.sig-new.1.2.tmp"})
    EXPECT_TRUE(TakenByTheRepair(name)) << fs::path(name).string();
  for (const wchar_t* name : {L"database.db.sig", L"database.db", L"database.db.sig-newer",
                              L"x.database.db.sig-new", L"settings.dat.1.2.tmp"})
    EXPECT_FALSE(TakenByTheRepair(name)) << fs::path(name).string();
}

// The installed version is that of a signature that signs database.db as it
// is; the signature's own version stays the floor.
TEST_F(DbSignatureFilesTest, AMissingOrDamagedDatabaseHasNoInstalledVersion) {
  EXPECT_TRUE(ReadInstalledDatabase(Folder(), keys_).intact);
  Write("database.db", Bytes(oldDb_.begin(), oldDb_.begin() + 100));  // cut short
  EXPECT_EQ(Installed(), 0u);
  EXPECT_EQ(ReadInstalledDatabase(Folder(), keys_).signedVersion, 100u);
  fs::remove(dir_ / "database.db");
  EXPECT_EQ(Installed(), 0u);
  EXPECT_FALSE(ReadInstalledDatabase(Folder(), keys_).intact);
  EXPECT_EQ(ReadInstalledDatabase(Folder(), keys_).signedVersion, 100u);
}

// The repair completes the highest staged signature that signs database.db,
// but never one below the installed signature's version or the given floor.
TEST_F(DbSignatureFilesTest, TheRepairNeverLowersTheVersion) {
  Write("database.db.sig-new", Signature(oldDb_, 50));
  Write("database.db.sig-new.7.1", Signature(oldDb_, 60));
  Write("database.db.sig-new.7.2.tmp", Signature(oldDb_, 300));  // a writer's temp file: never completed
  EXPECT_EQ(RepairSignature(Folder(), keys_), SignatureRepair::Discarded);
  EXPECT_EQ(Read("database.db.sig"), oldSig_);
  for (const char* name : {"database.db.sig-new", "database.db.sig-new.7.1", "database.db.sig-new.7.2.tmp"})
    EXPECT_FALSE(Exists(name)) << name;

  // database.db.sig gone: the floor the caller keeps still holds.
  fs::remove(dir_ / "database.db.sig");
  Write("database.db.sig-new.7.3", Signature(oldDb_, 60));
  EXPECT_EQ(RepairSignature(Folder(), keys_, 100), SignatureRepair::Discarded);
  EXPECT_FALSE(Exists("database.db.sig"));

  // Several staged: the highest that fits, at or above the floor.
  Write("database.db.sig-new.7.4", Signature(oldDb_, 150));
  Write("database.db.sig-new.7.5", Signature(oldDb_, 120));
  Write("database.db.sig-new.7.6", Signature(newDb_, 400));  // another database's
  EXPECT_EQ(RepairSignature(Folder(), keys_, 100), SignatureRepair::Completed);
  EXPECT_EQ(Read("database.db.sig"), Signature(oldDb_, 150));
  EXPECT_EQ(Installed(), 150u);
  for (const char* name : {"database.db.sig-new.7.4", "database.db.sig-new.7.5", "database.db.sig-new.7.6"})
    EXPECT_FALSE(Exists(name)) << name;
}

TEST_F(DbSignatureFilesTest, AFolderNamedLikeTheSignatureIsSaidToBeInTheWay) {
  EXPECT_EQ(SignatureNameBlocked(Folder()), std::nullopt);
  fs::remove(dir_ / "database.db.sig");
  EXPECT_EQ(SignatureNameBlocked(Folder()), std::nullopt);
  fs::create_directory(dir_ / "database.db.sig");
  const auto why = SignatureNameBlocked(Folder());
  ASSERT_TRUE(why.has_value());
  EXPECT_NE(why->find(L"a folder named " + Folder() + L"database.db.sig"), std::wstring::npos);
}

}  // namespace
}  // namespace velm
