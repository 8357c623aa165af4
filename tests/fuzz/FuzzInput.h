#pragma once
// What the fuzz targets share: the input taken as one received block, and a
// check that stops the fuzzer on the spot.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "client/core/MessageFraming.h"

namespace velm::fuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// The text of a read of `size` bytes (the input) into the receive block.
inline std::u16string ReceivedText(const uint8_t* data, size_t size) {
  const std::span<const std::byte> block(reinterpret_cast<const std::byte*>(data),
                                         std::min(size, kPipeBlockSize));
  return BlockText(block, size);
}

}  // namespace velm::fuzz
