// What an update run accepts: a table of downloads against an installed
// version, versions in list order, and the installed version itself.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "client/database/DbAcceptance.h"
#include "tools/velmdb/DbSigner.h"

namespace velm {
namespace {

using Bytes = std::vector<uint8_t>;

// One key pair made once and reused by every signature the tests trust.
const dbsigner::KeyPair& Maker() {
  static const dbsigner::KeyPair key = dbsigner::GenerateKeyPair(5);
  return key;
}
// Stranger's signatures are expected to fail as BadSignature, not UnknownKey, so they carry an id
// that is among the trusted keys.
const dbsigner::KeyPair& Stranger() {
  static const dbsigner::KeyPair key = dbsigner::GenerateKeyPair(5);
  return key;
}
// Only the maker's public key is trusted, under the label "maker".
std::vector<TDbKey> Trusted() { return {TDbKey{Maker().id, Maker().publicKey, "maker"}}; }

// Databases of equal size, 1000 bytes, differ only by the tag byte, so a mismatch between them
// lies only in the hash.
Bytes Database(uint8_t tag) { return Bytes(1000, tag); }

// Signs and serializes, giving the bytes a signature file would hold; the maker's key is used
// unless another is given.
Bytes Signature(const Bytes& database, uint64_t version, const dbsigner::KeyPair& key = Maker()) {
  const auto record = SerializeDbSignature(dbsigner::SignDatabase(database, version, key));
  return Bytes(record.begin(), record.end());
}

struct Case {
  const char* what;
  std::optional<Bytes> signature;
  DbVerdictKind kind;
  DbSigFault fault;
};

// Against an installed version of 100: 101 and 200 are accepted, 100 is Same, and 99 is NotNewer.
// A missing file reports Missing, while an empty one reports Truncated.
TEST(DbAcceptance, EachDownloadAgainstTheInstalledVersion) {
  const Bytes db = Database(1);
  Bytes unknownKey = Signature(db, 200);
  // Flipping one bit of the key id leaves an id no trusted key has, so the verdict is UnknownKey.
  unknownKey[kDbSigKeyIdAt] ^= 0x40;
  const Case cases[] = {
      {"newer", Signature(db, 200), DbVerdictKind::Accept, DbSigFault::None},
      {"one second newer", Signature(db, 101), DbVerdictKind::Accept, DbSigFault::None},
      {"the installed version", Signature(db, 100), DbVerdictKind::Same, DbSigFault::None},
      {"older (a replay)", Signature(db, 99), DbVerdictKind::Refuse, DbSigFault::NotNewer},
      {"no signature file", std::nullopt, DbVerdictKind::Refuse, DbSigFault::Missing},
      {"empty signature file", Bytes{}, DbVerdictKind::Refuse, DbSigFault::Truncated},
      {"signature of another database", Signature(Database(2), 200), DbVerdictKind::Refuse,
       DbSigFault::HashMismatch},
      {"another key under the maker's id", Signature(db, 200, Stranger()), DbVerdictKind::Refuse,
       DbSigFault::BadSignature},
      {"unknown key id", unknownKey, DbVerdictKind::Refuse, DbSigFault::UnknownKey},
      // An older version is refused only after the signature checks: a forged
      // old one says which check failed first.
      {"older and forged", Signature(db, 50, Stranger()), DbVerdictKind::Refuse, DbSigFault::BadSignature},
  };
  const auto keys = Trusted();
  for (const Case& c : cases) {
    // A fresh DbAcceptance for each case, so an accepted version never raises the floor for the
    // next case.
    DbAcceptance acceptance(100, keys);
    std::optional<std::span<const uint8_t>> file;
    if (c.signature) file = std::span<const uint8_t>(*c.signature);
    const DbVerdict verdict = acceptance.Judge(file, db.size(), Sha256Of(db));
    EXPECT_EQ(verdict.kind, c.kind) << c.what;
    EXPECT_EQ(verdict.fault, c.fault) << c.what;
    // Only Accept moves CurrentVersion to the signed version; Same and Refuse keep it at 100.
    EXPECT_EQ(acceptance.CurrentVersion(), c.kind == DbVerdictKind::Accept ? verdict.version : 100u) << c.what;
  }
}

// Accepting 150 raises the run's current version to 150, so 120 is NotNewer although it is above
// 100; 160 is then accepted.
TEST(DbAcceptance, EntriesOfOneListMustGrowInListOrder) {
  const auto keys = Trusted();
  const Bytes a = Database(1), b = Database(2);
  const Bytes sigA = Signature(a, 150), sigB = Signature(b, 120), sigB2 = Signature(b, 160);
  DbAcceptance run(100, keys);
  EXPECT_EQ(run.Judge(std::span<const uint8_t>(sigA), a.size(), Sha256Of(a)).kind, DbVerdictKind::Accept);
  EXPECT_EQ(run.Judge(std::span<const uint8_t>(sigB), b.size(), Sha256Of(b)).fault, DbSigFault::NotNewer);
  EXPECT_EQ(run.Judge(std::span<const uint8_t>(sigB2), b.size(), Sha256Of(b)).kind, DbVerdictKind::Accept);
  EXPECT_EQ(run.CurrentVersion(), 160u);
}

// database.db missing or not what the installed signature signs: the floor's
// own version goes in to repair it (once); older ones still do not.
TEST(DbAcceptance, ADamagedDatabaseIsRepairedByTheFloorsVersion) {
  const auto keys = Trusted();
  const Bytes db = Database(1);
  const Bytes same = Signature(db, 100);
  // With installedAtFloor false, version 100 equal to the floor is accepted once. The same
  // signature then reads as Same, and 99 is still NotNewer.
  DbAcceptance run(100, keys, /*installedAtFloor=*/false);
  EXPECT_EQ(run.Judge(std::span<const uint8_t>(Signature(db, 99)), db.size(), Sha256Of(db)).fault,
            DbSigFault::NotNewer);
  EXPECT_EQ(run.Judge(std::span<const uint8_t>(same), db.size(), Sha256Of(db)).kind, DbVerdictKind::Accept);
  EXPECT_EQ(run.Judge(std::span<const uint8_t>(same), db.size(), Sha256Of(db)).kind, DbVerdictKind::Same);
}

// Only plain decimal digits count: empty text, a sign, a leading space, trailing letters, a 0x
// prefix, and one past UINT64_MAX each give 0. KeptDbVersionText reads back unchanged.
TEST(DbAcceptance, TheKeptVersionReadsOnlyAsPlainDecimal) {
  const struct {
    const wchar_t* text;
    uint64_t version;
  } cases[] = {{L"1797000000", 1797000000u}, {L"18446744073709551615", UINT64_MAX}, {L"", 0},
               {L"18446744073709551616", 0},  {L"-5", 0},  {L" 12", 0}, {L"12x", 0}, {L"0x10", 0}};
  for (const auto& c : cases) EXPECT_EQ(KeptDbVersionOf(c.text), c.version);
  EXPECT_EQ(KeptDbVersionOf(KeptDbVersionText(1797000000)), 1797000000u);
}

TEST(DbAcceptance, NothingValidInstalledTakesAnySignedDatabase) {
  const auto keys = Trusted();
  const Bytes db = Database(3);
  const Bytes sig = Signature(db, 1);
  // A floor of 0 means nothing valid is installed, so even version 1 is accepted.
  DbAcceptance run(0, keys);
  EXPECT_EQ(run.Judge(std::span<const uint8_t>(sig), db.size(), Sha256Of(db)).kind, DbVerdictKind::Accept);
}

// Gives 0 for no file, a signature by a key that does not verify, or a valid record followed by
// one extra byte.
TEST(DbAcceptance, TheInstalledVersionComesFromAValidSignatureOnly) {
  const auto keys = Trusted();
  const Bytes db = Database(1);
  const Bytes good = Signature(db, 1797000000);
  EXPECT_EQ(InstalledVersionOf(std::span<const uint8_t>(good), keys), 1797000000u);
  EXPECT_EQ(InstalledVersionOf(std::nullopt, keys), 0u);
  const Bytes stranger = Signature(db, 1797000000, Stranger());
  EXPECT_EQ(InstalledVersionOf(std::span<const uint8_t>(stranger), keys), 0u);
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_EQ(InstalledVersionOf(std::span<const uint8_t>(longer), keys), 0u);
}

// The staged signature must be trusted and must match this exact size and hash. Another database,
// another key, or ten zero bytes all fail.
TEST(DbAcceptance, AStagedSignatureFitsOnlyTheDatabaseItSigns) {
  const auto keys = Trusted();
  const Bytes db = Database(1), other = Database(2);
  const Bytes sig = Signature(db, 7);
  EXPECT_TRUE(StagedSignatureFits(sig, db.size(), Sha256Of(db), keys));
  EXPECT_FALSE(StagedSignatureFits(sig, other.size(), Sha256Of(other), keys));
  EXPECT_FALSE(StagedSignatureFits(Signature(db, 7, Stranger()), db.size(), Sha256Of(db), keys));
  EXPECT_FALSE(StagedSignatureFits(Bytes(10), db.size(), Sha256Of(db), keys));
}

}  // namespace
}  // namespace velm
