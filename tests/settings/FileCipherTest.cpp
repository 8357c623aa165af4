// The file cipher against reference vectors made once by
// make_cipher_vectors.py, an independent model over Cryptodome's Blowfish.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "shared/FileCipher.h"

namespace velm {
namespace {

// Two lowercase digits per byte, high nibble first: 0xA7 gives "a7".
std::string Hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

// A fixed, repeatable plaintext: k = 0, 1, 2 give 17, 148 and 28 (262 + 17 = 279, minus 251).
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t k = 0; k < n; ++k) bytes[k] = static_cast<uint8_t>((k * 131 + 17) % 251);
  return bytes;
}

// Long cipher texts are compared through their SHA-1 digest. The "sha1:" prefix lets one field
// hold either form.
std::string Sha1Hex(std::span<const uint8_t> bytes) {
  std::array<uint8_t, 20> digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest.data(), bytes.data(), bytes.size());
  return "sha1:" + Hex(digest);
}

TEST(FileCipher, SettingsKeyAndInitialValueMatchTheCheckVector) {
  EXPECT_EQ(Hex(FileCipherKeyFor(kSettingsPassPhrase)), "fcb84d716c57187bda0fd34585af2df8bec83f9e");
  EXPECT_EQ(Hex(FileCipher(kSettingsPassPhrase).InitialValue()), "5233aa1ccdc16640");
}

TEST(FileCipher, KeyUsesOnlyTheFirstLengthBytesOfUtf16) {
  // Four characters: "Z\0x\0" is hashed; a different second half changes nothing.
  EXPECT_EQ(Hex(FileCipherKeyFor(u"Zx9!")), "4e7795ba25827e9e10bcf0065b46489318a223a5");
  EXPECT_EQ(Hex(FileCipherKeyFor(u"Zx-?")), Hex(FileCipherKeyFor(u"Zx9!")));
  // Seven characters: the cut falls inside the fourth character.
  EXPECT_EQ(Hex(FileCipherKeyFor(u"\u041f\u0430\u0440\u043e\u043b\u044c1")),
            "81e0dc8affedd105da1d8a1026a9c805925b1910");
}

// One reference case: the pass phrase, the length of Pattern's plaintext, and the expected cipher
// text.
struct Vector {
  std::u16string_view passPhrase;
  size_t length;
  const char* cipherText;  // hex, or "sha1:" and the digest of the cipher text
};

class FileCipherVectors : public testing::TestWithParam<Vector> {};

TEST_P(FileCipherVectors, EncryptsAsTheReferenceAndDecryptsBack) {
  const Vector& v = GetParam();
  FileCipher cipher(v.passPhrase);
  const std::vector<uint8_t> plain = Pattern(v.length);
  std::vector<uint8_t> bytes = plain;
  cipher.Encrypt(bytes);
  // Encryption keeps the length: there is no padding or header, so a 1-byte file stays 1 byte.
  ASSERT_EQ(bytes.size(), plain.size());
  const std::string expected = v.cipherText;
  // The vector's own prefix decides whether the bytes are compared whole or by digest.
  EXPECT_EQ(expected.starts_with("sha1:") ? Sha1Hex(bytes) : Hex(bytes), expected);
  cipher.Decrypt(bytes);
  EXPECT_EQ(bytes, plain);
}

// Lengths: empty, tail only (1-7: xored with E(initial value)), whole blocks,
// block plus tail, and both sides of the 8192-byte chunk boundaries.
INSTANTIATE_TEST_SUITE_P(
    Reference, FileCipherVectors,
    testing::Values(Vector{kSettingsPassPhrase, 0, ""}, Vector{kSettingsPassPhrase, 1, "73"},
                    Vector{kSettingsPassPhrase, 3, "736385"},
                    Vector{kSettingsPassPhrase, 7, "7363858f046af4"},
                    Vector{kSettingsPassPhrase, 8, "43a897ed3fe2e1fe"},
                    Vector{kSettingsPassPhrase, 9, "43f53a6b2476e98015"},
                    Vector{kSettingsPassPhrase, 15, "431528f48446bcb954946e692be3e6"},
                    Vector{kSettingsPassPhrase, 16, "43af3fd302c5a0a5570caef2f867c194"},
                    Vector{kSettingsPassPhrase, 17, "43d0331eec7ab22af3287976ce2a2540cb"},
                    Vector{kSettingsPassPhrase, 64, "sha1:00cf1505c99ada008c5449c31d16cc4c1e9ad7b6"},
                    Vector{kSettingsPassPhrase, 8191, "sha1:74a15d31de05e8e29ec98746c9e4a1c6370da069"},
                    Vector{kSettingsPassPhrase, 8192, "sha1:d5b881ea62e8427684edf7a2bd3907235555d79f"},
                    Vector{kSettingsPassPhrase, 8193, "sha1:a6f9f3bf27bc6d881adbb897dbdbdc840c85f915"},
                    Vector{kSettingsPassPhrase, 8199, "sha1:f292a07134a41723369137bc095b0ea7040a23e1"},
                    Vector{kSettingsPassPhrase, 16384, "sha1:cc06164eec689526630ed1839f19293cbb6ccc4f"},
                    Vector{kSettingsPassPhrase, 16391, "sha1:642557b1f3658dc5cff4bf86781b0afc1be3a073"},
                    Vector{kSettingsPassPhrase, 100003, "sha1:f035e0f304ed6419687d5a343166fcf477450b7e"},
                    Vector{u"Zx9!", 7, "8e647ed5a71b7c"},
                    Vector{u"Zx9!", 17, "188b9cd567c4efbdf7a828c36c03b367f2"},
                    Vector{u"Zx9!", 8193, "sha1:3e61669922c99472dd50b88165f2bb0ed173dbb0"},
                    Vector{u"\u041f\u0430\u0440\u043e\u043b\u044c1", 1, "5c"},
                    Vector{u"\u041f\u0430\u0440\u043e\u043b\u044c1", 16391,
                           "sha1:79ae1ed28fb496bca90c03716117ad4a32b8aa3a"}),
    [](const auto& info) {
      // Names each case by the pass phrase's UTF-16 length and the byte count, for example
      // "phrase4_bytes17" for "Zx9!" with 17 bytes.
      return "phrase" + std::to_string(info.param.passPhrase.size()) + "_bytes" +
             std::to_string(info.param.length);
    });

// The input is 3 * 8192 + 5 = 24581 bytes. Every piece size is a multiple of 8, so only the last
// piece holds the 5-byte tail. With pieces of 8200, the calls start at 0, 8200 and 16400, and the
// last one takes 8181 bytes.
TEST(FileCipher, AnySplitIntoWholeBlocksEqualsOnePass) {
  const std::vector<uint8_t> plain = Pattern(3 * 8192 + 5);
  FileCipher cipher(kSettingsPassPhrase);
  std::vector<uint8_t> onePass = plain;
  cipher.Encrypt(onePass);
  for (size_t piece : {size_t{8}, size_t{64}, size_t{8192}, size_t{8192 + 8}, size_t{3 * 8192}}) {
    for (bool encrypt : {true, false}) {
      std::vector<uint8_t> bytes = encrypt ? plain : onePass;
      // Each stream starts fresh from the same cipher object, so one object serves repeated and
      // alternating runs.
      auto stream = encrypt ? cipher.StartEncryption() : cipher.StartDecryption();
      for (size_t at = 0; at < bytes.size(); at += piece)
        stream.Process(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
      EXPECT_EQ(bytes, encrypt ? onePass : plain) << "pieces of " << piece;
    }
  }
}

// A 5-byte piece is a partial block and is taken as the end of the data. Any further Process call
// throws std::logic_error.
TEST(FileCipher, NothingMayFollowThePartialBlock) {
  FileCipher cipher(kSettingsPassPhrase);
  std::vector<uint8_t> bytes(13);
  auto stream = cipher.StartEncryption();
  stream.Process(std::span(bytes).first(5));
  EXPECT_THROW(stream.Process(std::span(bytes).subspan(5)), std::logic_error);
}

TEST(FileCipher, DecryptUndoesEncryptOnRandomData) {
  // The fixed seed makes a failure reproducible.
  std::mt19937 random(20240611);
  FileCipher cipher(kSettingsPassPhrase);
  for (int round = 0; round < 200; ++round) {
    // The first 40 rounds take lengths 0 to 39, covering every tail length over several block
    // counts. The rest are random lengths below 70000, which cross the 8192-byte chunks.
    const size_t n = round < 40 ? static_cast<size_t>(round) : random() % 70000;
    std::vector<uint8_t> plain(n);
    for (auto& b : plain) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> bytes = plain;
    cipher.Encrypt(bytes);
    // From 8 bytes up, the output must differ from the input. Shorter lengths, including the empty
    // one, are only checked to round-trip.
    if (n >= 8) {
      EXPECT_NE(bytes, plain);
    }
    cipher.Decrypt(bytes);
    ASSERT_EQ(bytes, plain) << "length " << n;
  }
}

}  // namespace
}  // namespace velm
