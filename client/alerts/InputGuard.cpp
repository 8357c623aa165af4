#include "client/alerts/InputGuard.h"

namespace velm {
namespace {

// b - a, negative when b comes first (ticks less than 24.8 days apart).
int64_t Since(uint32_t a, uint32_t b) { return static_cast<int32_t>(b - a); }

}  // namespace

bool InputPastGuard(uint32_t shownAt, uint32_t pressedAt, uint32_t handledAt, uint32_t guardMs) {
  const uint32_t pressed = Since(pressedAt, handledAt) < 0 ? handledAt : pressedAt;
  return Since(shownAt, pressed) >= static_cast<int64_t>(guardMs);
}

}  // namespace velm
