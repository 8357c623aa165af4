#pragma once
// The detached signature of a threat database file (`<name>.sig`): a fixed
// 128-byte little-endian record naming the database's version, size and
// SHA-256, the signing key's id and an Ed25519 signature over a domain tag and
// those fields. Layout in README.md. Pure code: bytes in, verdicts out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct gcry_md_handle;

namespace velm {

using Sha256Digest = std::array<uint8_t, 32>;
using Ed25519PublicKey = std::array<uint8_t, 32>;
using Ed25519Signature = std::array<uint8_t, 64>;

inline constexpr std::array<uint8_t, 8> kDbSignatureMagic = {'V', 'e', 'l', 'm', 'D', 'b', 'S', 'g'};
inline constexpr uint32_t kDbSignatureFormat = 1;

// Field offsets; every field is little-endian.
inline constexpr size_t kDbSigMagicAt = 0;
inline constexpr size_t kDbSigFormatAt = 8;
inline constexpr size_t kDbSigKeyIdAt = 12;
inline constexpr size_t kDbSigVersionAt = 16;
inline constexpr size_t kDbSigSizeAt = 24;
inline constexpr size_t kDbSigHashAt = 32;
inline constexpr size_t kDbSigSignedSize = 64;  // bytes 0-63 are what the signature covers
inline constexpr size_t kDbSigSignatureAt = kDbSigSignedSize;
inline constexpr size_t kDbSignatureSize = kDbSigSignatureAt + sizeof(Ed25519Signature);

static_assert(kDbSigFormatAt == kDbSigMagicAt + sizeof(kDbSignatureMagic));
static_assert(kDbSigKeyIdAt == kDbSigFormatAt + sizeof(uint32_t));
static_assert(kDbSigVersionAt == kDbSigKeyIdAt + sizeof(uint32_t));
static_assert(kDbSigSizeAt == kDbSigVersionAt + sizeof(uint64_t));
static_assert(kDbSigHashAt == kDbSigSizeAt + sizeof(uint64_t));
static_assert(kDbSigSignedSize == kDbSigHashAt + sizeof(Sha256Digest));
static_assert(kDbSignatureSize == 128);

// Prefixed to the signed fields, so a signature made by the same key for
// another purpose can never pass as a database signature.
inline constexpr std::string_view kDbSignatureDomain{"Velmora threat database signature\0", 34};

struct TDbSignature {
  uint32_t format = kDbSignatureFormat;
  uint32_t keyId = 0;
  uint64_t version = 0;       // only grows; the maker uses the signing time (Unix seconds)
  uint64_t databaseSize = 0;  // bytes of the database file
  Sha256Digest sha256{};
  Ed25519Signature signature{};
};

// One trusted public key. Ids are never reused, so a rotated-out key stays unknown.
struct TDbKey {
  uint32_t id;
  Ed25519PublicKey publicKey;
  std::string_view label;
};

// The release keys: the maker's, built into every program.
std::span<const TDbKey> ReleaseDatabaseKeys();
// The keys a database must be signed with to be put in place: the release
// keys; a test tree adds its own test key (library velm_dbkeys).
std::span<const TDbKey> TrustedDatabaseKeys();

// Why a signature or a database is refused; None when accepted.
enum class DbSigFault {
  None,
  Missing,          // no signature file
  Truncated,        // fewer than 128 bytes
  Oversized,        // more than 128 bytes
  UnknownMagic,
  UnknownFormat,
  ZeroVersion,      // version 0 is reserved for "nothing installed"
  SizeOutOfRange,   // declared database size 0 or beyond the largest database the client reads
  UnknownKey,
  BadSignature,
  SizeMismatch,     // the database file is not as long as signed
  HashMismatch,     // the database file's SHA-256 is not the signed one
  NotNewer,         // valid, but not newer than the installed database
};

// A short English text for the log, naming the failed check.
std::string_view DbSigFaultText(DbSigFault fault);

struct DbSigParse {
  DbSigFault fault = DbSigFault::None;
  TDbSignature signature;
};

// Reads the 128-byte record; every field is checked for its bounds.
DbSigParse ParseDbSignature(std::span<const uint8_t> bytes);
std::array<uint8_t, kDbSignatureSize> SerializeDbSignature(const TDbSignature& signature);

// The message the Ed25519 signature covers: domain tag + bytes 0-63.
std::array<uint8_t, kDbSignatureDomain.size() + kDbSigSignedSize> DbSignedMessage(const TDbSignature& signature);

const TDbKey* FindDbKey(std::span<const TDbKey> keys, uint32_t keyId);

// The signature itself: a known key and a valid Ed25519 signature.
DbSigFault VerifyDbSignature(const TDbSignature& signature, std::span<const TDbKey> keys);

// The whole check of a database against its signature: the signature
// verifies and the database's size and SHA-256 are the signed ones.
DbSigFault CheckSignedDatabase(const TDbSignature& signature, std::span<const TDbKey> keys,
                               uint64_t databaseSize, const Sha256Digest& databaseHash);

// How a candidate version compares with the installed one (0: nothing valid installed).
enum class DbVersionOrder { Newer, Same, Older };
DbVersionOrder CompareDbVersion(uint64_t candidate, uint64_t installed);

// The version as the date it stands for: "2026-12-13 08:37:58 UTC" (versions are
// Unix seconds); a version beyond the year 9999 is shown as its number.
std::string DbVersionDate(uint64_t version);

// SHA-256 fed piece by piece while bytes arrive; counts them too.
class Sha256Stream {
 public:
  Sha256Stream();
  void Update(std::span<const uint8_t> piece);
  uint64_t Size() const { return size_; }
  // The digest of everything fed so far; the stream can go on afterwards.
  Sha256Digest Digest() const;

 private:
  struct HandleClose {
    void operator()(gcry_md_handle* h) const;
  };
  std::unique_ptr<gcry_md_handle, HandleClose> md_;
  uint64_t size_ = 0;
};

Sha256Digest Sha256Of(std::span<const uint8_t> bytes);

// Hex text of bytes (lower case), for tools and logs.
std::string HexText(std::span<const uint8_t> bytes);

}  // namespace velm
