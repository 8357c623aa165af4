#pragma once
// The checksum algorithm transcribed step by step, over the whole file as if
// mapped: the reference the sampling implementation must match.
#include <cstdint>
#include <functional>
#include <utility>

namespace velm::test {

inline std::pair<int32_t, int32_t> ReferenceChecksums(uint64_t size,
                                                      const std::function<uint8_t(uint64_t)>& b) {
  uint32_t first = 0, second = 0;
  const int64_t sizeMinus2 = static_cast<int64_t>(size) - 2;
  int64_t i = 0;
  while (true) {
    second += b(static_cast<uint64_t>(i)) + static_cast<uint32_t>(i);
    if (i < sizeMinus2 && i < 1536 && i % 32 == 0)
      first += b(static_cast<uint64_t>(i)) + static_cast<uint32_t>(i);
    if (i >= sizeMinus2) break;
    i += 2;
    if (!(i < 8192)) break;
  }
  const int64_t h = static_cast<int64_t>(size / 2);
  for (int64_t j = h; j < h + 32764; j += 2) {
    second += b(static_cast<uint64_t>(j)) + static_cast<uint32_t>(j);
    if (j >= sizeMinus2) break;
  }
  return {static_cast<int32_t>(first), static_cast<int32_t>(second)};
}

}  // namespace velm::test
