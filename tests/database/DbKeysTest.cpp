// The keys this tree trusts. A test tree (VELM_DB_TEST_KEY names the test
// key's private file) trusts the release keys and its test key, and a database
// signed with that key's private half checks; otherwise only the release keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/database/DbSignature.h"
#include "shared/FileLayer.h"
#include "shared/Utf8.h"
#include "tools/velmdb/DbSigner.h"

namespace velm {
namespace {

constexpr std::string_view kTestLabel = "VELM-TEST-KEY";

TEST(DbTrustedKeys, TestTreesAddTheirBuildTimeKeyAndShippedTreesDoNot) {
  const auto trusted = TrustedDatabaseKeys();
  const auto release = ReleaseDatabaseKeys();
  ASSERT_GE(trusted.size(), release.size());
  for (size_t i = 0; i < release.size(); ++i) {
    EXPECT_EQ(trusted[i].id, release[i].id);
    EXPECT_EQ(trusted[i].publicKey, release[i].publicKey);
  }
  const char* privatePath = std::getenv("VELM_DB_TEST_KEY");
  if (!privatePath || !*privatePath) {
    EXPECT_EQ(trusted.size(), release.size());
    for (const TDbKey& key : trusted) EXPECT_EQ(key.label.find(kTestLabel), std::string_view::npos);
    return;
  }
  ASSERT_EQ(trusted.size(), release.size() + 1);
  const TDbKey& test = trusted.back();
  EXPECT_EQ(test.label.find(kTestLabel), 0u);
  for (const TDbKey& key : release) EXPECT_NE(key.id, test.id);

  const std::vector<uint8_t> text = ReadWholeFile(FromUtf8(privatePath), 4096);
  const dbsigner::KeyPair pair =
      dbsigner::ParsePrivateKey(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  EXPECT_EQ(pair.id, test.id);
  EXPECT_EQ(pair.publicKey, test.publicKey);
  const std::vector<uint8_t> database(500, 0x5A);
  const TDbSignature signature = dbsigner::SignDatabase(database, 1797000000, pair);
  EXPECT_EQ(CheckSignedDatabase(signature, trusted, database.size(), Sha256Of(database)), DbSigFault::None);
  EXPECT_EQ(CheckSignedDatabase(signature, release, database.size(), Sha256Of(database)), DbSigFault::UnknownKey);
}

}  // namespace
}  // namespace velm
