/*
 * Creates Ed25519 key pairs through libgcrypt, writes them to and reads them from one-line text
 * key files, and signs database signature records. GenerateKeyPair and SignRecord each call
 * EnsureCryptoLibrary before any libgcrypt call. Every S-expression they get is held in a Sexp, so
 * it is released on each return and on each throw from Check or CopyToken. SignDatabase fills in
 * the version, size and SHA-256 of the bytes. SignRecord then sets the key id and writes the
 * 64-byte r-then-s signature over DbSignedMessage of the record. Parsers and libgcrypt failures
 * throw std::runtime_error.
 */
#include "tools/velmdb/DbSigner.h"

#include <gcrypt.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "shared/FileCipher.h"

namespace velm::dbsigner {
namespace {

// Deleter for Sexp, which releases its S-expression on every way out of a scope, exceptions
// included.
struct SexpFree {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;

// Any nonzero error code becomes a std::runtime_error naming the failing step and libgcrypt's own
// text for the code.
void Check(gcry_error_t err, const char* what) {
  if (err) throw std::runtime_error(std::string("libgcrypt: ") + what + ": " + gcry_strerror(err));
}

// Copies the data of the token's second element into `to`. Example: a q of 33 bytes starting with
// 0x40 loses that byte and yields 32. A missing token, or any other size, throws.
template <size_t N>
void CopyToken(gcry_sexp_t from, const char* token, std::array<uint8_t, N>& to) {
  const Sexp found(gcry_sexp_find_token(from, token, 0));
  size_t size = 0;
  // A missing token leaves data null, which the check below turns into a throw.
  const char* data = found ? gcry_sexp_nth_data(found.get(), 1, &size) : nullptr;
  // Ed25519 points may come with a 0x40 prefix.
  if (data && size == N + 1 && static_cast<uint8_t>(data[0]) == 0x40) {
    ++data;
    --size;
  }
  if (!data || size != N) throw std::runtime_error(std::string("libgcrypt: unexpected ") + token);
  std::copy_n(reinterpret_cast<const uint8_t*>(data), N, to.begin());
}

// Needs exactly 2*N digits, so 64 for a 32-byte key, in either case. Example: N=2 and "0aFF" give
// {0x0a, 0xff}.
template <size_t N>
std::array<uint8_t, N> FromHex(std::string_view hex, const char* what) {
  std::array<uint8_t, N> out{};
  if (hex.size() != 2 * N) throw std::runtime_error(std::string(what) + " must be " + std::to_string(2 * N) + " hex digits");
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error(std::string(what) + " holds a character that is not a hex digit");
  };
  // The first digit of each pair is the high nibble.
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  return out;
}

// Splits on runs of space, tab, CR and LF, so "a  b\n" gives {"a", "b"}. The views point into
// `text`, which must outlive them.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Plain decimal digits only, with no sign. At most 10 digits keeps the uint64_t sum far from
// overflow before the range check. "007" reads 7, while "0" and "4294967296" are refused.
uint32_t KeyId(std::string_view text) {
  uint64_t value = 0;
  if (text.empty() || text.size() > 10) throw std::runtime_error("the key id must be a number");
  for (char c : text) {
    if (c < '0' || c > '9') throw std::runtime_error("the key id must be a number");
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value == 0 || value > UINT32_MAX) throw std::runtime_error("the key id must be from 1 to 4294967295");
  return static_cast<uint32_t>(value);
}

}  // namespace

KeyPair GenerateKeyPair(uint32_t id) {
  EnsureCryptoLibrary();
  gcry_sexp_t params = nullptr;
  Check(gcry_sexp_build(&params, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))"), "sexp_build");
  const Sexp ownedParams(params);
  gcry_sexp_t pair = nullptr;
  Check(gcry_pk_genkey(&pair, params), "pk_genkey");
  const Sexp ownedPair(pair);
  // The generated pair holds a private-key list whose d is the seed and whose q is the public
  // point.
  const Sexp privateKey(gcry_sexp_find_token(pair, "private-key", 0));
  if (!privateKey) throw std::runtime_error("libgcrypt: no private key");
  KeyPair key;
  key.id = id;
  CopyToken(privateKey.get(), "d", key.seed);
  CopyToken(privateKey.get(), "q", key.publicKey);
  return key;
}

std::string PrivateKeyText(const KeyPair& key) {
  // The layout ParsePrivateKey reads back. The trailing newline is skipped there as white space.
  return "velmdb-private-key " + std::to_string(key.id) + " " + HexText(key.seed) + " " + HexText(key.publicKey) + "\n";
}

std::string PublicKeyText(const KeyPair& key) {
  return "velmdb-public-key " + std::to_string(key.id) + " " + HexText(key.publicKey) + "\n";
}

KeyPair ParsePrivateKey(std::string_view text) {
  const auto words = Words(text);
  if (words.size() != 4 || words[0] != "velmdb-private-key")
    throw std::runtime_error("not a private key file (velmdb-private-key ID SEED PUBLIC)");
  KeyPair key;
  // Each field throws with its own reason, so a bad id is reported before a bad seed.
  key.id = KeyId(words[1]);
  key.seed = FromHex<32>(words[2], "the private key");
  key.publicKey = FromHex<32>(words[3], "the public key");
  return key;
}

TDbKey ParsePublicKey(std::string_view text) {
  const auto words = Words(text);
  if (words.size() != 3 || words[0] != "velmdb-public-key")
    throw std::runtime_error("not a public key file (velmdb-public-key ID PUBLIC)");
  return TDbKey{KeyId(words[1]), FromHex<32>(words[2], "the public key"), "from a key file"};
}

// The key id is set before the message is built, so DbSignedMessage sees the signing key's id.
void SignRecord(TDbSignature& record, const KeyPair& key) {
  EnsureCryptoLibrary();
  record.keyId = key.id;
  gcry_sexp_t privateKey = nullptr;
  // %b takes an int length followed by a pointer, hence the casts of the array sizes.
  Check(gcry_sexp_build(&privateKey, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                        static_cast<int>(key.publicKey.size()), key.publicKey.data(),
                        static_cast<int>(key.seed.size()), key.seed.data()),
        "sexp_build");
  const Sexp ownedKey(privateKey);
  const auto message = DbSignedMessage(record);
  gcry_sexp_t data = nullptr;
  // The raw message goes in as the value. libgcrypt does the EdDSA hashing with SHA-512 as the
  // flags ask.
  Check(gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()),
        "sexp_build");
  const Sexp ownedData(data);
  gcry_sexp_t sig = nullptr;
  Check(gcry_pk_sign(&sig, data, privateKey), "pk_sign");
  const Sexp ownedSig(sig);
  // r fills the first 32 bytes of the signature and s the next 32.
  std::array<uint8_t, 32> r{}, s{};
  CopyToken(sig, "r", r);
  CopyToken(sig, "s", s);
  std::copy(r.begin(), r.end(), record.signature.begin());
  std::copy(s.begin(), s.end(), record.signature.begin() + 32);
}

// The size and hash cover the whole byte span. The version is used as given, and the caller keeps
// it above the last one published.
TDbSignature SignDatabase(std::span<const uint8_t> database, uint64_t version, const KeyPair& key) {
  TDbSignature record;
  record.version = version;
  record.databaseSize = database.size();
  record.sha256 = Sha256Of(database);
  SignRecord(record, key);
  return record;
}

}  // namespace velm::dbsigner
