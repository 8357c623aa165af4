// Database signature records: the parser's bounds, verification against good
// and bad cases, version order, the incremental hash and the key files.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "client/database/Database.h"
#include "client/database/DbSignature.h"
#include "tools/velmdb/DbSigner.h"

namespace velm {
namespace {

using Record = std::array<uint8_t, kDbSignatureSize>;

// One key pair per process: generating is the slow part.
const dbsigner::KeyPair& MakerKey() {
  // The key pair is built on the first call and then kept for the process. Its argument is the key
  // id: the verify test generates "another key under the same id" from MakerKey().id. So every
  // record signed here names id 7.
  static const dbsigner::KeyPair key = dbsigner::GenerateKeyPair(7);
  return key;
}

// Builds a key table with one entry per given pair, in the order given, taking each pair's id and
// public key. The third field is the same text for every entry. An empty list gives an empty
// table.
std::vector<TDbKey> KeysWith(std::initializer_list<const dbsigner::KeyPair*> pairs) {
  std::vector<TDbKey> keys;
  for (const auto* pair : pairs) keys.push_back(TDbKey{pair->id, pair->publicKey, "test"});
  return keys;
}

// 3000 fixed bytes: byte i is the low eight bits of i*131+7, so byte 0 is 7 and byte 1 is 138.
// Every test therefore signs and hashes the same content on every run.
std::vector<uint8_t> SomeDatabase() {
  std::vector<uint8_t> db(3000);
  for (size_t i = 0; i < db.size(); ++i) db[i] = static_cast<uint8_t>(i * 131 + 7);
  return db;
}

// A serialized record over SomeDatabase with version 1797000000 and MakerKey. Tests change copies
// of it, so that only the changed field differs from a valid record.
Record GoodRecord() {
  return SerializeDbSignature(dbsigner::SignDatabase(SomeDatabase(), 1797000000, MakerKey()));
}

// Writes the low `width` bytes of value little-endian from offset `at`. With value 0x1234 and
// width 8, r[at] is 0x34, r[at+1] is 0x12 and the other six bytes are 0. Bits above `width` bytes
// are dropped, and the caller must keep at+width within the record.
void PutLe(Record& r, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) r[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Builds the record by hand rather than through the signer, so the layout constants themselves are
// checked. Each field gets a distinct pattern, so a wrong offset or byte order would read back a
// different number. The signature bytes are not a valid signature, and parsing still succeeds.
TEST(DbSignatureLayout, FieldsSitLittleEndianAtTheirOffsets) {
  Record r{};
  std::copy(kDbSignatureMagic.begin(), kDbSignatureMagic.end(), r.begin());
  PutLe(r, kDbSigFormatAt, 1, 4);
  PutLe(r, kDbSigKeyIdAt, 0x11223344, 4);
  PutLe(r, kDbSigVersionAt, 0x0102030405060708, 8);
  PutLe(r, kDbSigSizeAt, 0x1234, 8);
  // Hash bytes run 0xA0 to 0xBF and signature bytes 0 to 63, so the first and last position of
  // each array can be told apart.
  for (size_t i = 0; i < 32; ++i) r[kDbSigHashAt + i] = static_cast<uint8_t>(0xA0 + i);
  for (size_t i = 0; i < 64; ++i) r[kDbSigSignatureAt + i] = static_cast<uint8_t>(i);
  const DbSigParse parsed = ParseDbSignature(r);
  ASSERT_EQ(parsed.fault, DbSigFault::None);
  EXPECT_EQ(parsed.signature.keyId, 0x11223344u);
  EXPECT_EQ(parsed.signature.version, 0x0102030405060708u);
  EXPECT_EQ(parsed.signature.databaseSize, 0x1234u);
  EXPECT_EQ(parsed.signature.sha256[0], 0xA0);
  EXPECT_EQ(parsed.signature.sha256[31], 0xA0 + 31);
  EXPECT_EQ(parsed.signature.signature[63], 63);
  // Serializing the parsed record must give back every byte, so parse and serialize are exact
  // inverses over this layout.
  EXPECT_EQ(SerializeDbSignature(parsed.signature), r);
}

// One bounds case: write `value` as `width` little-endian bytes at `offset` into a good record,
// and expect `fault` from the parser. `what` labels a failure.
struct ParseCase {
  const char* what;
  size_t offset;
  uint64_t value;
  size_t width;
  DbSigFault fault;
};

// Cases sit on either side of each limit; for example, size kMaxDatabaseFileSize passes and one
// more fails. "format, high byte" keeps the low byte at 1, so only a parser that reads all four
// bytes refuses it. Key id 0 and UINT32_MAX parse, since ids are looked up only at verification.
TEST(DbSignatureParse, EveryFieldIsCheckedForItsBounds) {
  const ParseCase cases[] = {
      {"magic, first byte", kDbSigMagicAt, 'v', 1, DbSigFault::UnknownMagic},
      {"magic, last byte", kDbSigMagicAt + 7, 0, 1, DbSigFault::UnknownMagic},
      {"format 0", kDbSigFormatAt, 0, 4, DbSigFault::UnknownFormat},
      {"format 2", kDbSigFormatAt, 2, 4, DbSigFault::UnknownFormat},
      {"format, high byte", kDbSigFormatAt, 0x01000001, 4, DbSigFault::UnknownFormat},
      {"version 0", kDbSigVersionAt, 0, 8, DbSigFault::ZeroVersion},
      {"version 1", kDbSigVersionAt, 1, 8, DbSigFault::None},
      {"largest version", kDbSigVersionAt, UINT64_MAX, 8, DbSigFault::None},
      {"size 0", kDbSigSizeAt, 0, 8, DbSigFault::SizeOutOfRange},
      {"size 1", kDbSigSizeAt, 1, 8, DbSigFault::None},
      {"largest database", kDbSigSizeAt, kMaxDatabaseFileSize, 8, DbSigFault::None},
      {"one byte beyond", kDbSigSizeAt, kMaxDatabaseFileSize + 1, 8, DbSigFault::SizeOutOfRange},
      {"largest size", kDbSigSizeAt, UINT64_MAX, 8, DbSigFault::SizeOutOfRange},
      {"key id 0 parses (and is unknown)", kDbSigKeyIdAt, 0, 4, DbSigFault::None},
      {"largest key id", kDbSigKeyIdAt, UINT32_MAX, 4, DbSigFault::None},
  };
  for (const ParseCase& c : cases) {
    // A fresh good record for each case, so exactly one field differs from a valid record.
    Record r = GoodRecord();
    PutLe(r, c.offset, c.value, c.width);
    EXPECT_EQ(ParseDbSignature(r).fault, c.fault) << c.what;
  }
}

// The record has one fixed size. Every length from empty to one byte short, including the signed
// part alone, is Truncated. Any extra byte, from one up to a 1 MiB buffer, is Oversized.
TEST(DbSignatureParse, TruncatedAndOversizedFilesAreRefused) {
  const Record good = GoodRecord();
  std::vector<uint8_t> bytes(good.begin(), good.end());
  for (size_t size : {size_t{0}, size_t{1}, size_t{8}, kDbSigSignedSize, kDbSignatureSize - 1}) {
    // first(size) views the leading bytes without copying, so the parser sees exactly `size`
    // bytes.
    EXPECT_EQ(ParseDbSignature(std::span(bytes).first(size)).fault, DbSigFault::Truncated) << size;
  }
  EXPECT_EQ(ParseDbSignature(bytes).fault, DbSigFault::None);
  bytes.push_back(0);
  EXPECT_EQ(ParseDbSignature(bytes).fault, DbSigFault::Oversized);
  bytes.resize(1 << 20);
  EXPECT_EQ(ParseDbSignature(bytes).fault, DbSigFault::Oversized);
}

// Walks every enum value from None to NotNewer, relying on the enumerators being consecutive with
// NotNewer last. A text shared by two faults makes the set smaller than the count.
TEST(DbSignatureParse, EveryFaultHasItsOwnText) {
  std::set<std::string_view> texts;
  for (int f = static_cast<int>(DbSigFault::None); f <= static_cast<int>(DbSigFault::NotNewer); ++f)
    texts.insert(DbSigFaultText(static_cast<DbSigFault>(f)));
  // With None at 0, NotNewer + 1 is the number of faults.
  EXPECT_EQ(texts.size(), static_cast<size_t>(DbSigFault::NotNewer) + 1);
}

// A verification case: `change` edits the database, record or key table, which are set up fresh
// for each case, and `fault` is what CheckSignedDatabase must return.
struct VerifyCase {
  const char* what;
  // Changes the database bytes, the record or the key table before the check.
  std::function<void(std::vector<uint8_t>&, Record&, std::vector<TDbKey>&)> change;
  DbSigFault fault;
};

TEST(DbSignatureVerify, TableOfGoodAndBadCases) {
  // Generated under MakerKey's id, so a table holding only this pair finds the id. The case using
  // it therefore expects BadSignature rather than UnknownKey.
  static const dbsigner::KeyPair other = dbsigner::GenerateKeyPair(MakerKey().id);
  static const dbsigner::KeyPair second = dbsigner::GenerateKeyPair(8);
  // Flips one bit, bit 0 by default, of a byte vector or record in place.
  auto flip = [](auto& bytes, size_t at, uint8_t bit = 1) { bytes[at] ^= bit; };
  // Changes to the database bytes give HashMismatch or SizeMismatch, because the signed hash and
  // size are compared with the actual data. Changes to signed fields or to R and S give
  // BadSignature, because the record still parses. Changes to the key id or table give UnknownKey
  // when no entry has the id.
  const VerifyCase cases[] = {
      {"as signed", [](auto&, auto&, auto&) {}, DbSigFault::None},
      {"first byte of the database", [&](auto& db, auto&, auto&) { flip(db, 0); }, DbSigFault::HashMismatch},
      {"last bit of the database", [&](auto& db, auto&, auto&) { flip(db, db.size() - 1, 0x80); },
       DbSigFault::HashMismatch},
      {"database one byte longer", [](auto& db, auto&, auto&) { db.push_back(0); }, DbSigFault::SizeMismatch},
      {"database one byte shorter", [](auto& db, auto&, auto&) { db.pop_back(); }, DbSigFault::SizeMismatch},
      {"bit in the signed hash", [&](auto&, auto& r, auto&) { flip(r, kDbSigHashAt + 5); }, DbSigFault::BadSignature},
      {"bit in the version", [&](auto&, auto& r, auto&) { flip(r, kDbSigVersionAt + 4); }, DbSigFault::BadSignature},
      {"bit in the size", [&](auto&, auto& r, auto&) { flip(r, kDbSigSizeAt); }, DbSigFault::BadSignature},
      {"bit in R", [&](auto&, auto& r, auto&) { flip(r, kDbSigSignatureAt + 3); }, DbSigFault::BadSignature},
      {"bit in S", [&](auto&, auto& r, auto&) { flip(r, kDbSigSignatureAt + 40, 4); }, DbSigFault::BadSignature},
      {"top bit of S", [&](auto&, auto& r, auto&) { flip(r, kDbSignatureSize - 1, 0x80); }, DbSigFault::BadSignature},
      {"signature all zero",
       [](auto&, auto& r, auto&) { std::fill(r.begin() + kDbSigSignatureAt, r.end(), uint8_t{0}); },
       DbSigFault::BadSignature},
      {"signature all ones",
       [](auto&, auto& r, auto&) { std::fill(r.begin() + kDbSigSignatureAt, r.end(), uint8_t{0xFF}); },
       DbSigFault::BadSignature},
      {"another key under the same id", [&](auto&, auto&, auto& keys) { keys = KeysWith({&other}); },
       DbSigFault::BadSignature},
      {"unknown key id", [&](auto&, auto& r, auto&) { PutLe(r, kDbSigKeyIdAt, 99, 4); }, DbSigFault::UnknownKey},
      {"empty key table", [](auto&, auto&, auto& keys) { keys.clear(); }, DbSigFault::UnknownKey},
      {"signed by the second slot",
       [&](auto& db, auto& r, auto& keys) {
         // Re-signs the same database under the second pair with a version one higher, then lists
         // both keys. Lookup by id must therefore pick the second entry, not the first.
         r = SerializeDbSignature(dbsigner::SignDatabase(db, 1797000001, second));
         keys = KeysWith({&MakerKey(), &second});
       },
       DbSigFault::None},
      {"the second slot's key id with the first key's signature",
       [&](auto&, auto& r, auto& keys) {
         // The id now finds the second key, which does not match MakerKey's signature, so the
         // result is BadSignature rather than UnknownKey.
         PutLe(r, kDbSigKeyIdAt, second.id, 4);
         keys = KeysWith({&MakerKey(), &second});
       },
       DbSigFault::BadSignature},
  };
  // Every case starts from the fresh database, good record and one-key table, then applies its
  // change.
  for (const VerifyCase& c : cases) {
    std::vector<uint8_t> db = SomeDatabase();
    Record record = GoodRecord();
    std::vector<TDbKey> keys = KeysWith({&MakerKey()});
    c.change(db, record, keys);
    const DbSigParse parsed = ParseDbSignature(record);
    // The changed record must still parse, so that the expected fault comes from
    // CheckSignedDatabase and not from the parser.
    ASSERT_EQ(parsed.fault, DbSigFault::None) << c.what;
    // The check receives the database's size and SHA-256 rather than its bytes, so the caller
    // hashes the data before checking.
    EXPECT_EQ(CheckSignedDatabase(parsed.signature, keys, db.size(), Sha256Of(db)), c.fault) << c.what;
  }
}

// The signed message is kDbSignatureDomain followed by the kDbSigSignedSize signed bytes of the
// record. Its length is therefore the sum of the two sizes, and it starts with the tag.
TEST(DbSignatureVerify, ADomainTagSeparatesDatabaseSignaturesFromOtherMessages) {
  const auto message = DbSignedMessage(ParseDbSignature(GoodRecord()).signature);
  ASSERT_EQ(message.size(), kDbSignatureDomain.size() + kDbSigSignedSize);
  EXPECT_TRUE(std::equal(kDbSignatureDomain.begin(), kDbSignatureDomain.end(), message.begin()));
}

// Cases cover both ends of the 64-bit range, for example UINT64_MAX against UINT64_MAX - 1, and 1
// against UINT64_MAX. A comparison that wrapped around would get these wrong.
TEST(DbSignatureVersion, OnlyAGreaterVersionIsNewer) {
  struct Case {
    uint64_t candidate, installed;
    DbVersionOrder order;
  } cases[] = {
      {1, 0, DbVersionOrder::Newer},          {2, 1, DbVersionOrder::Newer},
      {1797000000, 1797000000, DbVersionOrder::Same}, {1796999999, 1797000000, DbVersionOrder::Older},
      {UINT64_MAX, UINT64_MAX - 1, DbVersionOrder::Newer}, {1, UINT64_MAX, DbVersionOrder::Older},
      // Versions compare as 64-bit numbers, not as their low halves.
      {uint64_t{1} << 32, 0xFFFFFFFF, DbVersionOrder::Newer},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareDbVersion(c.candidate, c.installed), c.order) << c.candidate;
}

// The version is read as seconds since the Unix epoch and printed in UTC. One case falls on a leap
// day. A value past the last second of a four-digit year prints as its plain decimal number, up to
// UINT64_MAX.
TEST(DbSignatureVersion, VersionsReadAsTheirDate) {
  EXPECT_EQ(DbVersionDate(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(DbVersionDate(951825599), "2000-02-29 11:59:59 UTC");
  EXPECT_EQ(DbVersionDate(1797151317), "2026-12-13 08:41:57 UTC");
  EXPECT_EQ(DbVersionDate(253402300799), "9999-12-31 23:59:59 UTC");
  EXPECT_EQ(DbVersionDate(253402300800), "253402300800");
  EXPECT_EQ(DbVersionDate(UINT64_MAX), "18446744073709551615");
}

// A known-answer check on three bytes comes first. The stream is then fed the database in pieces
// of 1, 7, 64, 1000 and 3000 bytes. Sizes that do and do not divide the 64-byte SHA-256 block must
// give the same digest as hashing all at once.
TEST(DbSignatureHash, PiecesHashLikeTheWhole) {
  EXPECT_EQ(HexText(Sha256Of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("abc"), 3))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::vector<uint8_t> db = SomeDatabase();
  for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}, db.size()}) {
    Sha256Stream stream;
    for (size_t at = 0; at < db.size(); at += piece)
      stream.Update(std::span(db).subspan(at, std::min(piece, db.size() - at)));
    EXPECT_EQ(stream.Digest(), Sha256Of(db)) << piece;
    // Size counts every byte passed to Update.
    EXPECT_EQ(stream.Size(), db.size());
  }
  Sha256Stream stream;
  stream.Update(std::span(db).first(100));
  EXPECT_EQ(stream.Digest(), Sha256Of(std::span(db).first(100)));  // a look halfway leaves the stream going
  stream.Update(std::span(db).subspan(100));
  // Continuing after Digest must give the digest of all 3000 bytes, so Digest leaves the running
  // state untouched.
  EXPECT_EQ(stream.Digest(), Sha256Of(db));
}

// The built-in table needs at least two entries, no repeated id or public key and no all-zero key,
// so each id leads to exactly one key.
TEST(DbSignatureKeys, ReleaseTableHasSeveralDistinctSlots) {
  const auto keys = ReleaseDatabaseKeys();
  ASSERT_GE(keys.size(), 2u);
  std::set<uint32_t> ids;
  std::set<Ed25519PublicKey> publics;
  for (const TDbKey& key : keys) {
    ids.insert(key.id);
    publics.insert(key.publicKey);
    EXPECT_NE(key.publicKey, Ed25519PublicKey{}) << key.id;
  }
  EXPECT_EQ(ids.size(), keys.size());
  EXPECT_EQ(publics.size(), keys.size());
}

// libgcrypt stops the process on a public key that is no curve point, so every
// built-in key is used once here: a record under its id fails as a bad signature.
TEST(DbSignatureKeys, EveryReleaseKeyIsUsable) {
  // Each built-in id replaces the key id of the good record, whose signature was made with
  // MakerKey and matches none of them. BadSignature is expected; any other fault means that table
  // entry is not usable.
  for (const TDbKey& key : ReleaseDatabaseKeys()) {
    TDbSignature record = ParseDbSignature(GoodRecord()).signature;
    record.keyId = key.id;
    EXPECT_EQ(VerifyDbSignature(record, ReleaseDatabaseKeys()), DbSigFault::BadSignature) << key.id;
  }
}

// Private and public key texts must parse back to the same id, seed and public key. The rejected
// texts each break one part: empty text, missing key, id 0, non-numeric id, hex two digits short,
// trailing non-hex, an id one past 32 bits, and a private-key text given to the public parser.
TEST(DbSignatureKeys, KeyFilesRoundTripAndMalformedOnesAreRefused) {
  const dbsigner::KeyPair& key = MakerKey();
  const dbsigner::KeyPair back = dbsigner::ParsePrivateKey(dbsigner::PrivateKeyText(key));
  EXPECT_EQ(back.id, key.id);
  EXPECT_EQ(back.seed, key.seed);
  EXPECT_EQ(back.publicKey, key.publicKey);
  const TDbKey pub = dbsigner::ParsePublicKey(dbsigner::PublicKeyText(key));
  EXPECT_EQ(pub.id, key.id);
  EXPECT_EQ(pub.publicKey, key.publicKey);
  const std::string hex64(64, 'a');
  for (const std::string& bad : std::vector<std::string>{"", "velmdb-public-key 1", "velmdb-public-key 0 " + hex64,
                                "velmdb-public-key x " + hex64, "velmdb-public-key 1 " + hex64.substr(2),
                                "velmdb-public-key 1 " + hex64 + "zz", "velmdb-public-key 4294967296 " + hex64,
                                "velmdb-private-key 1 " + hex64 + " " + hex64})
    EXPECT_THROW(dbsigner::ParsePublicKey(bad), std::runtime_error) << bad;
  // The private parser likewise refuses a public-key text, so neither parser accepts the other's
  // format.
  EXPECT_THROW(dbsigner::ParsePrivateKey(dbsigner::PublicKeyText(key)), std::runtime_error);
}

}  // namespace
}  // namespace velm
