#pragma once
// Another library's Blowfish-CBC over the same key and chain start, to compare
// the file cipher's throughput with (native builds only).
#include <cstdint>
#include <optional>
#include <span>

#include "shared/FileCipher.h"

namespace velm::bench {

// Encrypts (or decrypts) whole blocks in place from the given chain start;
// nothing where no reference library is linked.
std::optional<bool> ReferenceCbc(const FileCipherKey& key, const FileCipherBlock& iv, std::span<uint8_t> data,
                                 bool encrypt);
const char* ReferenceName();

}  // namespace velm::bench
