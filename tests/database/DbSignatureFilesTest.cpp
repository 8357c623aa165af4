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
  StageSignature(Folder(), newSig_);
  EXPECT_EQ(Read("database.db.sig"), oldSig_);  // staged only
  Write("database.db", newDb_);                  // the run's move of the database
  CommitSignature(Folder());
  EXPECT_EQ(Read("database.db.sig"), newSig_);
  EXPECT_FALSE(Exists("database.db.sig-new"));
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
  EXPECT_FALSE(Exists("database.db.sig-new"));
  EXPECT_EQ(Installed(), 200u);
}

TEST_F(DbSignatureFilesTest, ACutBeforeTheDatabaseMovedLeavesBothOldFiles) {
  StageSignature(Folder(), newSig_);
  // The process ends before database.db was replaced.
  EXPECT_EQ(RepairSignature(Folder(), keys_), SignatureRepair::Discarded);
  EXPECT_EQ(Read("database.db"), oldDb_);
  EXPECT_EQ(Read("database.db.sig"), oldSig_);
  EXPECT_FALSE(Exists("database.db.sig-new"));
  EXPECT_EQ(Installed(), 100u);
}

TEST_F(DbSignatureFilesTest, AStagedFileThatSignsNothingHereIsRemoved) {
  for (const Bytes& staged : {Bytes{}, Bytes(128, 0x55), Signature(Bytes(5, 1), 300)}) {
    Write("database.db.sig-new", staged);
    EXPECT_EQ(RepairSignature(Folder(), keys_), SignatureRepair::Discarded);
    EXPECT_EQ(Read("database.db.sig"), oldSig_);
    EXPECT_FALSE(Exists("database.db.sig-new"));
  }
  fs::remove(dir_ / "database.db");
  Write("database.db.sig-new", newSig_);
  EXPECT_EQ(RepairSignature(Folder(), keys_), SignatureRepair::Discarded);
  EXPECT_EQ(Read("database.db.sig"), oldSig_);
}

}  // namespace
}  // namespace velm
