// Whether the install run puts the shipped database in place: a table of
// shipped and installed databases, each with or without a valid signature.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "installer/ShippedDatabase.h"
#include "tools/velmdb/DbSigner.h"

namespace velm {
namespace {

using Bytes = std::vector<uint8_t>;

// Built once on first use and shared by every case; this is the only key Trusted() lists.
const dbsigner::KeyPair& Maker() {
  static const dbsigner::KeyPair key = dbsigner::GenerateKeyPair(7);
  return key;
}
const dbsigner::KeyPair& Stranger() {
  static const dbsigner::KeyPair key = dbsigner::GenerateKeyPair(7);
  return key;
}
// Trusted() lists only Maker's id and public key, so every signature is judged against that one
// entry.
std::vector<TDbKey> Trusted() { return {TDbKey{Maker().id, Maker().publicKey, "maker"}}; }

// A database's bytes and its optional serialized signature. View() describes them the way the
// chooser sees a file on disk.
struct FileFixture {
  Bytes database;
  std::optional<Bytes> signature;
  // Size and SHA-256 are taken from the bytes as they are now, so a byte changed after signing
  // shows up as a hash mismatch and empty bytes as a size mismatch. The span points into
  // signature, so the fixture must outlive the view it returns.
  SignedDatabaseFile View() const {
    SignedDatabaseFile file;
    file.size = database.size();
    file.sha256 = Sha256Of(database);
    if (signature) file.signature = std::span<const uint8_t>(*signature);
    return file;
  }
};

// Signs with Maker unless another key is given, and returns the serialized record as plain bytes
// so that cases can cut or alter it.
Bytes Signature(const Bytes& database, uint64_t version, const dbsigner::KeyPair& key = Maker()) {
  const auto record = SerializeDbSignature(dbsigner::SignDatabase(database, version, key));
  return Bytes(record.begin(), record.end());
}

// Each of the 700 bytes equals tag, and the result is signed with Maker at the given version. Tags
// 1 and 2 give the shipped and installed databases different contents.
FileFixture Signed(uint8_t tag, uint64_t version) {
  Bytes db(700, tag);
  return {db, Signature(db, version)};
}

TEST(ShippedDatabase, CopiedOnlyWhenNewerOrNothingValidIsInstalled) {
  // The shipped side is validly signed at version 1000 in every row, so each row is decided by the
  // installed file alone.
  const FileFixture shipped = Signed(1, 1000);
  FileFixture forged = Signed(2, 5000);
  // Same content and version, but the Maker signature is replaced by one made with Stranger(); the
  // row expects BadSignature.
  forged.signature = Signature(forged.database, 5000, Stranger());
  FileFixture otherDatabase = Signed(2, 5000);
  otherDatabase.database[10] ^= 1;  // changed after signing
  FileFixture cutSignature = Signed(2, 5000);
  // Dropping the record's last byte leaves it shorter than a full record, which the row expects as
  // Truncated.
  cutSignature.signature->pop_back();
  // One row per installed state: the label printed on failure, the installed fixture (none means
  // no file), the expected decision and the fault expected for the installed side.
  const struct {
    const char* what;
    std::optional<FileFixture> installed;
    ShippedCopy expected;
    DbSigFault installedFault;
  } cases[] = {
      {"nothing installed", std::nullopt, ShippedCopy::Copy, DbSigFault::Missing},
      {"older installed", Signed(2, 999), ShippedCopy::Copy, DbSigFault::None},
      {"same version installed", Signed(1, 1000), ShippedCopy::Keep, DbSigFault::None},
      {"newer installed", Signed(2, 1001), ShippedCopy::Keep, DbSigFault::None},
      {"installed without signature", FileFixture{Bytes(700, 2), std::nullopt}, ShippedCopy::Copy,
       DbSigFault::Missing},
      {"installed signed by another key", forged, ShippedCopy::Copy, DbSigFault::BadSignature},
      {"installed database not the signed one", otherDatabase, ShippedCopy::Copy, DbSigFault::HashMismatch},
      {"installed signature cut short", cutSignature, ShippedCopy::Copy, DbSigFault::Truncated},
      {"installed database empty", FileFixture{Bytes{}, Signature(Bytes(700, 2), 5000)}, ShippedCopy::Copy,
       DbSigFault::SizeMismatch},
  };
  const auto keys = Trusted();
  for (const auto& c : cases) {
    std::optional<SignedDatabaseFile> installed;
    if (c.installed) installed = c.installed->View();
    // For the "nothing installed" row, installed stays empty; the chooser must still report
    // Missing for the installed side while deciding Copy.
    const ShippedDatabaseChoice choice = ChooseShippedDatabase(shipped.View(), installed, keys);
    EXPECT_EQ(choice.what, c.expected) << c.what;
    EXPECT_EQ(choice.shippedFault, DbSigFault::None) << c.what;
    // The shipped version is reported as 1000 in every row, Keep included.
    EXPECT_EQ(choice.shippedVersion, 1000u) << c.what;
    EXPECT_EQ(choice.installedFault, c.installedFault) << c.what;
    // installedDatabase only tells whether an installed file was passed at all, not whether it was
    // valid.
    EXPECT_EQ(choice.installedDatabase, c.installed.has_value()) << c.what;
  }
}

// A shipped database that is not validly signed never goes in, whatever is installed.
TEST(ShippedDatabase, AShippedDatabaseWithoutAValidSignatureIsRefused) {
  const Bytes db(700, 1);
  Bytes unknownKey = Signature(db, 1000);
  // Flipping one bit of the key id leaves the rest of the record intact. The signer's key is then
  // not found among the trusted keys, so the fault is UnknownKey rather than BadSignature.
  unknownKey[kDbSigKeyIdAt] ^= 0x40;
  const struct {
    const char* what;
    std::optional<Bytes> signature;
    DbSigFault fault;
  } cases[] = {
      {"no signature", std::nullopt, DbSigFault::Missing},
      {"another key", Signature(db, 1000, Stranger()), DbSigFault::BadSignature},
      {"unknown key id", unknownKey, DbSigFault::UnknownKey},
      {"another database's signature", Signature(Bytes(700, 9), 1000), DbSigFault::HashMismatch},
  };
  const auto keys = Trusted();
  for (const auto& c : cases) {
    const FileFixture shipped{db, c.signature};
    // Each shipped case runs once with nothing installed and once with an unsigned installed
    // database. Either of these would otherwise lead to Copy, so Refuse shows that the shipped
    // fault takes precedence.
    for (const std::optional<FileFixture>& installed :
         {std::optional<FileFixture>{}, std::optional<FileFixture>{FileFixture{Bytes(700, 2), std::nullopt}}}) {
      std::optional<SignedDatabaseFile> view;
      if (installed) view = installed->View();
      const ShippedDatabaseChoice choice = ChooseShippedDatabase(shipped.View(), view, keys);
      EXPECT_EQ(choice.what, ShippedCopy::Refuse) << c.what;
      EXPECT_EQ(choice.shippedFault, c.fault) << c.what;
    }
  }
}

// Each step changes only the fields the next sentence needs, so later expectations depend on
// earlier assignments. For example, installedDatabase stays true from the second check on.
TEST(ShippedDatabase, TheLogLineSaysWhichWayItWent) {
  ShippedDatabaseChoice choice;
  choice.what = ShippedCopy::Copy;
  choice.shippedVersion = 1797000000;
  EXPECT_EQ(ShippedDatabaseLogText(choice),
            L"Shipped database version 1797000000 (2026-12-11 14:40:00 UTC) copied: no database installed");
  choice.installedDatabase = true;
  choice.installedFault = DbSigFault::Missing;
  EXPECT_EQ(ShippedDatabaseLogText(choice),
            L"Shipped database version 1797000000 (2026-12-11 14:40:00 UTC) copied: the installed database "
            L"is not valid (the database has no signature file)");
  // With a valid installed version one below the shipped one, the reason names both versions with
  // their times.
  choice.installedVersion = 1796999999;
  choice.installedFault = DbSigFault::None;
  EXPECT_EQ(ShippedDatabaseLogText(choice),
            L"Shipped database version 1797000000 (2026-12-11 14:40:00 UTC) copied: newer than the installed "
            L"version 1796999999 (2026-12-11 14:39:59 UTC)");
  choice.what = ShippedCopy::Keep;
  choice.installedVersion = 1797000001;
  EXPECT_EQ(ShippedDatabaseLogText(choice),
            L"Installed database version 1797000001 (2026-12-11 14:40:01 UTC) kept: the shipped version "
            L"1797000000 (2026-12-11 14:40:00 UTC) is not newer");
  // Refuse names only the shipped fault; the versions still set in choice do not appear in the
  // text.
  choice.what = ShippedCopy::Refuse;
  choice.shippedFault = DbSigFault::BadSignature;
  EXPECT_EQ(ShippedDatabaseLogText(choice), L"Shipped database not copied: the signature does not verify");
}

}  // namespace
}  // namespace velm
