#pragma once
// Whole-file cipher of the settings file and the threat database: Blowfish in
// cipher-block chaining whose chain starts at E(eight zero bytes); a 1-7 byte
// tail is xored with E(last cipher block). No header and no padding, so the
// cipher text is exactly as long as the plain text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

struct gcry_cipher_handle;

namespace velm {

inline constexpr std::u16string_view kSettingsPassPhrase = u"q7vmx2k9.-'4p83bnhtc;yaswqe/,}610928";
inline constexpr size_t kFileCipherChunk = 8192;
inline constexpr size_t kFileCipherBlock = 8;

using FileCipherKey = std::array<uint8_t, 20>;
using FileCipherBlock = std::array<uint8_t, kFileCipherBlock>;

// SHA-1 of the first L bytes of the pass phrase's UTF-16LE form, L being its
// length in characters (so only its first half takes part).
FileCipherKey FileCipherKeyFor(std::u16string_view passPhrase);

// Initialises libgcrypt once per process (version check included).
void EnsureCryptoLibrary();

// Overwrites key material and plain text so it does not linger in freed memory.
void SecureWipe(std::span<uint8_t> bytes);

class FileCipher {
 public:
  explicit FileCipher(std::u16string_view passPhrase);
  ~FileCipher();
  FileCipher(const FileCipher&) = delete;
  FileCipher& operator=(const FileCipher&) = delete;

  // Whole buffers, in place.
  void Encrypt(std::span<uint8_t> data);
  void Decrypt(std::span<uint8_t> data);

  // E(eight zero bytes): the chain's starting value.
  const FileCipherBlock& InitialValue() const { return initialValue_; }

  // One pass over a file taken in pieces (a stream being read, for example):
  // every piece but the last must be a multiple of 8 bytes long. The result
  // equals one pass over the whole.
  class Stream {
   public:
    void Process(std::span<uint8_t> piece);

   private:
    friend class FileCipher;
    Stream(FileCipher& cipher, bool encrypt);
    FileCipher* cipher_;
    bool encrypt_;
    bool finished_ = false;
    FileCipherBlock chain_;
  };
  Stream StartEncryption() { return Stream(*this, true); }
  Stream StartDecryption() { return Stream(*this, false); }

 private:
  struct HandleClose {
    void operator()(gcry_cipher_handle* h) const;
  };
  using Handle = std::unique_ptr<gcry_cipher_handle, HandleClose>;

  void Run(std::span<uint8_t> data, bool encrypt);
  FileCipherBlock EncryptBlock(const FileCipherBlock& block);

  Handle ecb_;  // the block primitive: initial value and tail mask
  Handle cbc_;  // the chained full blocks
  FileCipherBlock initialValue_{};
};

}  // namespace velm
