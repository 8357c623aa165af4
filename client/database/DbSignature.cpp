/*
 * Reads and writes a fixed-size signature record whose integers are little-endian at fixed
 * offsets, and verifies it with libgcrypt as Ed25519. A parse checks the length, magic, format,
 * version and size range, and reports only the first fault it meets. Verification finds the key by
 * id and checks the signature over a domain prefix plus the record's first kDbSigSignedSize bytes.
 * Then the signed size and SHA-256 are compared with the database's own. The file also holds
 * SHA-256 helpers, hex text and UTC date text for versions.
 */
#include "client/database/DbSignature.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "client/database/Database.h"
#include "shared/FileCipher.h"

namespace velm {
namespace {

// The bytes 01 02 03 04 give 0x04030201.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

uint64_t Le64(std::span<const uint8_t> b, size_t at) { return uint64_t{Le32(b, at)} | uint64_t{Le32(b, at + 4)} << 32; }

void PutLe(std::span<uint8_t> b, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

struct SexpFree {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;

// Each %b in the format takes an int length followed by a pointer. With b given, the format must
// hold two %b.
Sexp Build(const char* format, const void* a, size_t aSize, const void* b = nullptr, size_t bSize = 0) {
  gcry_sexp_t out = nullptr;
  const int aLen = static_cast<int>(aSize), bLen = static_cast<int>(bSize);
  const gcry_error_t err = b ? gcry_sexp_build(&out, nullptr, format, aLen, a, bLen, b)
                             : gcry_sexp_build(&out, nullptr, format, aLen, a);
  if (err) throw std::runtime_error(std::string("libgcrypt: sexp_build: ") + gcry_strerror(err));
  return Sexp(out);
}

}  // namespace

std::string_view DbSigFaultText(DbSigFault fault) {
  switch (fault) {
    case DbSigFault::None: return "the signature is valid";
    case DbSigFault::Missing: return "the database has no signature file";
    case DbSigFault::Truncated: return "the signature file is cut short";
    case DbSigFault::Oversized: return "the signature file is longer than a signature";
    case DbSigFault::UnknownMagic: return "the signature file is not a database signature";
    case DbSigFault::UnknownFormat: return "the signature file has an unknown format number";
    case DbSigFault::ZeroVersion: return "the signature names version 0";
    case DbSigFault::SizeOutOfRange: return "the signature names a database size out of range";
    case DbSigFault::UnknownKey: return "the signature names an unknown key";
    case DbSigFault::BadSignature: return "the signature does not verify";
    case DbSigFault::SizeMismatch: return "the database is not as long as signed";
    case DbSigFault::HashMismatch: return "the database's SHA-256 is not the signed one";
    case DbSigFault::NotNewer: return "the database is not newer than the installed one";
  }
  return "unknown signature fault";
}

DbSigParse ParseDbSignature(std::span<const uint8_t> bytes) {
  DbSigParse out;
  // The length is checked exactly before any field is read, so every fixed offset below lies
  // inside bytes.
  if (bytes.size() < kDbSignatureSize) {
    out.fault = DbSigFault::Truncated;
    return out;
  }
  if (bytes.size() > kDbSignatureSize) {
    out.fault = DbSigFault::Oversized;
    return out;
  }
  if (!std::equal(kDbSignatureMagic.begin(), kDbSignatureMagic.end(), bytes.begin() + kDbSigMagicAt)) {
    out.fault = DbSigFault::UnknownMagic;
    return out;
  }
  TDbSignature& s = out.signature;
  s.format = Le32(bytes, kDbSigFormatAt);
  s.keyId = Le32(bytes, kDbSigKeyIdAt);
  s.version = Le64(bytes, kDbSigVersionAt);
  s.databaseSize = Le64(bytes, kDbSigSizeAt);
  std::copy_n(bytes.begin() + kDbSigHashAt, s.sha256.size(), s.sha256.begin());
  std::copy_n(bytes.begin() + kDbSigSignatureAt, s.signature.size(), s.signature.begin());
  // All fields are filled before these checks, so a format or range fault still carries the parsed
  // version and key id.
  if (s.format != kDbSignatureFormat) {
    out.fault = DbSigFault::UnknownFormat;
  } else if (s.version == 0) {
    out.fault = DbSigFault::ZeroVersion;
  } else if (s.databaseSize == 0 || s.databaseSize > kMaxDatabaseFileSize) {
    out.fault = DbSigFault::SizeOutOfRange;
  }
  return out;
}

std::array<uint8_t, kDbSignatureSize> SerializeDbSignature(const TDbSignature& s) {
  std::array<uint8_t, kDbSignatureSize> out{};
  std::copy(kDbSignatureMagic.begin(), kDbSignatureMagic.end(), out.begin() + kDbSigMagicAt);
  PutLe(out, kDbSigFormatAt, s.format, 4);
  PutLe(out, kDbSigKeyIdAt, s.keyId, 4);
  PutLe(out, kDbSigVersionAt, s.version, 8);
  PutLe(out, kDbSigSizeAt, s.databaseSize, 8);
  std::copy(s.sha256.begin(), s.sha256.end(), out.begin() + kDbSigHashAt);
  std::copy(s.signature.begin(), s.signature.end(), out.begin() + kDbSigSignatureAt);
  return out;
}

// The message is rebuilt from the parsed fields rather than taken from the file's bytes, so
// signing must serialize the same fields the same way.
std::array<uint8_t, kDbSignatureDomain.size() + kDbSigSignedSize> DbSignedMessage(const TDbSignature& s) {
  std::array<uint8_t, kDbSignatureDomain.size() + kDbSigSignedSize> out{};
  std::copy(kDbSignatureDomain.begin(), kDbSignatureDomain.end(), out.begin());
  const auto record = SerializeDbSignature(s);
  std::copy_n(record.begin(), kDbSigSignedSize, out.begin() + kDbSignatureDomain.size());
  return out;
}

const TDbKey* FindDbKey(std::span<const TDbKey> keys, uint32_t keyId) {
  const auto it = std::find_if(keys.begin(), keys.end(), [&](const TDbKey& k) { return k.id == keyId; });
  return it == keys.end() ? nullptr : &*it;
}

DbSigFault VerifyDbSignature(const TDbSignature& s, std::span<const TDbKey> keys) {
  const TDbKey* key = FindDbKey(keys, s.keyId);
  if (!key) return DbSigFault::UnknownKey;
  // The library must be ready before any sexp or verify call.
  EnsureCryptoLibrary();
  const Sexp publicKey = Build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", key->publicKey.data(),
                               key->publicKey.size());
  const auto message = DbSignedMessage(s);
  const Sexp data =
      Build("(data (flags eddsa) (hash-algo sha512) (value %b))", message.data(), message.size());
  // The 64 stored bytes are split into r (first 32) and s (last 32).
  const Sexp sig = Build("(sig-val (eddsa (r %b) (s %b)))", s.signature.data(), 32, s.signature.data() + 32, 32);
  return gcry_pk_verify(sig.get(), data.get(), publicKey.get()) == 0 ? DbSigFault::None : DbSigFault::BadSignature;
}

DbSigFault CheckSignedDatabase(const TDbSignature& s, std::span<const TDbKey> keys, uint64_t databaseSize,
                               const Sha256Digest& databaseHash) {
  // Size and hash are compared only after the signature verifies, so an unknown key or bad
  // signature is reported ahead of any mismatch.
  if (const DbSigFault fault = VerifyDbSignature(s, keys); fault != DbSigFault::None) return fault;
  if (databaseSize != s.databaseSize) return DbSigFault::SizeMismatch;
  // Both digests are public; a plain comparison leaks nothing.
  if (databaseHash != s.sha256) return DbSigFault::HashMismatch;
  return DbSigFault::None;
}

DbVersionOrder CompareDbVersion(uint64_t candidate, uint64_t installed) {
  if (candidate > installed) return DbVersionOrder::Newer;
  return candidate == installed ? DbVersionOrder::Same : DbVersionOrder::Older;
}

std::string DbVersionDate(uint64_t version) {
  constexpr uint64_t kYear10000 = 253402300800;  // 10000-01-01 00:00:00 UTC
  // The version is read as seconds since 1970-01-01 UTC. Version 0 gives days 719468, era 4,
  // dayOfEra 135080, yearOfEra 369, dayOfYear 306 and monthIndex 10. That yields day 1, month 1
  // and year 369 + 1600 + 1 = 1970, so "1970-01-01 00:00:00 UTC".
  if (version >= kYear10000) return std::to_string(version);
  // Days to civil date, proleptic Gregorian calendar.
  const int64_t days = static_cast<int64_t>(version / 86400) + 719468;
  const int64_t era = days / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // The months are counted from March, so February's leap day falls at the end of the year.
  // Indexes 10 and 11 are January and February of the following civil year.
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const uint64_t second = version % 86400;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day), static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                static_cast<int>(second % 60));
  return text;
}

void Sha256Stream::HandleClose::operator()(gcry_md_handle* h) const { gcry_md_close(h); }

Sha256Stream::Sha256Stream() {
  EnsureCryptoLibrary();
  gcry_md_hd_t h = nullptr;
  if (const gcry_error_t err = gcry_md_open(&h, GCRY_MD_SHA256, 0))
    throw std::runtime_error(std::string("libgcrypt: md_open: ") + gcry_strerror(err));
  md_.reset(h);
}

void Sha256Stream::Update(std::span<const uint8_t> piece) {
  // size_ counts every byte hashed, so the total is known alongside the digest.
  if (piece.empty()) return;
  gcry_md_write(md_.get(), piece.data(), piece.size());
  size_ += piece.size();
}

Sha256Digest Sha256Stream::Digest() const {
  // A copy is finished, so the stream itself can take further pieces.
  gcry_md_hd_t copy = nullptr;
  if (const gcry_error_t err = gcry_md_copy(&copy, md_.get()))
    throw std::runtime_error(std::string("libgcrypt: md_copy: ") + gcry_strerror(err));
  const std::unique_ptr<gcry_md_handle, HandleClose> owned(copy);
  Sha256Digest out{};
  // The handle copy is closed by owned when the function returns, while md_ stays open.
  std::copy_n(gcry_md_read(copy, GCRY_MD_SHA256), out.size(), out.begin());
  return out;
}

Sha256Digest Sha256Of(std::span<const uint8_t> bytes) {
  EnsureCryptoLibrary();
  Sha256Digest out{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), bytes.data(), bytes.size());
  return out;
}

std::string HexText(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The high nibble comes first, in lowercase: 0xA5 gives "a5".
  for (uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace velm
