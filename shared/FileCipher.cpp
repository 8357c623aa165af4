/*
 * Implements the whole-file Blowfish cipher on libgcrypt. Each FileCipher holds two keyed handles:
 * an ECB one for single blocks and a CBC one for runs of full blocks. It also keeps the chain's
 * starting value, computed at construction. Encrypt and Decrypt cut a buffer into 8192-byte pieces
 * and feed them through one Stream. The Stream carries the last cipher block from piece to piece
 * and masks a short tail.
 */
#include "shared/FileCipher.h"

#include <gcrypt.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace velm {
namespace {

void Check(gcry_error_t err, const char* what) {
  if (err) throw std::runtime_error(std::string("libgcrypt: ") + what + ": " + gcry_strerror(err));
}

// When setkey fails, the handle is closed before the error is raised, so a bad key leaks no
// handle.
gcry_cipher_handle* OpenKeyed(int mode, const FileCipherKey& key) {
  gcry_cipher_hd_t h = nullptr;
  Check(gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, mode, 0), "cipher_open");
  if (gcry_error_t err = gcry_cipher_setkey(h, key.data(), key.size())) {
    gcry_cipher_close(h);
    Check(err, "setkey");
  }
  return h;
}

}  // namespace

void EnsureCryptoLibrary() {
  static std::once_flag once;
  // If the lambda throws, call_once leaves the flag unset and the next call tries again. A library
  // already initialised elsewhere is left as it is.
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    if (!gcry_check_version(GCRYPT_VERSION))
      throw std::runtime_error("libgcrypt is older than the headers it was built with");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

void SecureWipe(std::span<uint8_t> bytes) {
  volatile uint8_t* p = bytes.data();
  for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

FileCipherKey FileCipherKeyFor(std::u16string_view passPhrase) {
  EnsureCryptoLibrary();
  std::vector<uint8_t> utf16;
  utf16.reserve(passPhrase.size() * 2);
  for (char16_t c : passPhrase) {
    utf16.push_back(static_cast<uint8_t>(c));
    utf16.push_back(static_cast<uint8_t>(c >> 8));
  }
  FileCipherKey key{};
  // Only passPhrase.size() bytes are hashed. A 10-character phrase gives 20 bytes, and the digest
  // covers the first 10 of them, that is, characters 1 to 5.
  gcry_md_hash_buffer(GCRY_MD_SHA1, key.data(), utf16.data(), passPhrase.size());
  SecureWipe(utf16);
  return key;
}

void FileCipher::HandleClose::operator()(gcry_cipher_handle* h) const {
  gcry_cipher_close(h);  // libgcrypt wipes the key schedule on close
}

FileCipher::FileCipher(std::u16string_view passPhrase) {
  FileCipherKey key = FileCipherKeyFor(passPhrase);
  try {
    ecb_.reset(OpenKeyed(GCRY_CIPHER_MODE_ECB, key));
    cbc_.reset(OpenKeyed(GCRY_CIPHER_MODE_CBC, key));
  } catch (...) {
    SecureWipe(key);
    throw;
  }
  SecureWipe(key);
  initialValue_ = EncryptBlock(FileCipherBlock{});
}

FileCipher::~FileCipher() { SecureWipe(initialValue_); }

FileCipherBlock FileCipher::EncryptBlock(const FileCipherBlock& block) {
  FileCipherBlock out;
  Check(gcry_cipher_encrypt(ecb_.get(), out.data(), out.size(), block.data(), block.size()), "encrypt block");
  return out;
}

void FileCipher::Encrypt(std::span<uint8_t> data) { Run(data, true); }
void FileCipher::Decrypt(std::span<uint8_t> data) { Run(data, false); }

void FileCipher::Run(std::span<uint8_t> data, bool encrypt) {
  Stream stream(*this, encrypt);
  // Pieces are 8192 bytes, a multiple of 8, so only the last piece can hold a partial block. For
  // example, 20003 bytes go as 8192, 8192 and 3619, and the last 3 bytes of that final piece are
  // the masked tail.
  for (size_t at = 0; at < data.size(); at += kFileCipherChunk)
    stream.Process(data.subspan(at, std::min(kFileCipherChunk, data.size() - at)));
}

FileCipher::Stream::Stream(FileCipher& cipher, bool encrypt)
    : cipher_(&cipher), encrypt_(encrypt), chain_(cipher.initialValue_) {}

void FileCipher::Stream::Process(std::span<uint8_t> piece) {
  if (finished_ && !piece.empty()) throw std::logic_error("FileCipher: data after the partial last block");
  const size_t full = piece.size() - piece.size() % kFileCipherBlock;
  if (full) {
    gcry_cipher_hd_t cbc = cipher_->cbc_.get();
    // Every Stream of this cipher shares the one CBC handle. Its IV is therefore set from chain_
    // on each piece, not left from whatever call used the handle last.
    Check(gcry_cipher_setiv(cbc, chain_.data(), chain_.size()), "setiv");
    const auto lastBlock = piece.subspan(full - kFileCipherBlock, kFileCipherBlock);
    if (encrypt_) {
      Check(gcry_cipher_encrypt(cbc, piece.data(), full, nullptr, 0), "encrypt");
      std::copy(lastBlock.begin(), lastBlock.end(), chain_.begin());
    } else {
      // Decryption works in place, so the last cipher block is saved as the next chain value
      // before it is overwritten.
      std::copy(lastBlock.begin(), lastBlock.end(), chain_.begin());
      Check(gcry_cipher_decrypt(cbc, piece.data(), full, nullptr, 0), "decrypt");
    }
  }
  if (const size_t tail = piece.size() - full) {
    // Both directions xor the tail with E(last cipher block).
    FileCipherBlock mask = cipher_->EncryptBlock(chain_);
    for (size_t i = 0; i < tail; ++i) piece[full + i] ^= mask[i];
    SecureWipe(mask);
    // After a tail the chain cannot continue, so only empty pieces are accepted from here on.
    finished_ = true;
  }
}

}  // namespace velm
