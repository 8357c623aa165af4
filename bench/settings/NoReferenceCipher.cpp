/*
 * Reference cipher for builds without one: ReferenceCbc returns nullopt and leaves the data
 * untouched.
 */
#include "bench/settings/ReferenceCipher.h"

namespace velm::bench {

std::optional<bool> ReferenceCbc(const FileCipherKey&, const FileCipherBlock&, std::span<uint8_t>, bool) {
  return std::nullopt;
}

const char* ReferenceName() { return "none in this build"; }

}  // namespace velm::bench
