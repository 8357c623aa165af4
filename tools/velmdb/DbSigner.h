#pragma once
// The maker's side of database signatures: key pairs, key files and signing.
// Only tools and tests link this; the client only verifies.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "client/database/DbSignature.h"

namespace velm::dbsigner {

using Ed25519Seed = std::array<uint8_t, 32>;

struct KeyPair {
  uint32_t id = 0;
  Ed25519Seed seed{};  // the private half
  Ed25519PublicKey publicKey{};
};

KeyPair GenerateKeyPair(uint32_t id);

// Key files are one text line each:
//   velmdb-private-key ID SEED-HEX PUBLIC-HEX
//   velmdb-public-key ID PUBLIC-HEX
std::string PrivateKeyText(const KeyPair& key);
std::string PublicKeyText(const KeyPair& key);
// Throw std::runtime_error with the reason for a malformed file.
KeyPair ParsePrivateKey(std::string_view text);
TDbKey ParsePublicKey(std::string_view text);

// A signature record for a database of these bytes.
TDbSignature SignDatabase(std::span<const uint8_t> database, uint64_t version, const KeyPair& key);
// Signs the record's fields as they stand (hash and size included), for forged fixtures.
void SignRecord(TDbSignature& record, const KeyPair& key);

}  // namespace velm::dbsigner
