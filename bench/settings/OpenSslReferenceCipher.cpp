// OpenSSL's own Blowfish-CBC (the low-level interface: OpenSSL 3 keeps
// Blowfish out of its default provider).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include "bench/settings/ReferenceCipher.h"

namespace velm::bench {

std::optional<bool> ReferenceCbc(const FileCipherKey& key, const FileCipherBlock& iv, std::span<uint8_t> data,
                                 bool encrypt) {
  BF_KEY schedule;
  BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
  FileCipherBlock chain = iv;
  BF_cbc_encrypt(data.data(), data.data(), static_cast<long>(data.size()), &schedule, chain.data(),
                 encrypt ? BF_ENCRYPT : BF_DECRYPT);
  return true;
}

const char* ReferenceName() { return "OpenSSL BF_cbc_encrypt"; }

}  // namespace velm::bench
