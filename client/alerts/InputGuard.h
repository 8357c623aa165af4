#pragma once
// When a click or key counts on an alert: by when it was pressed, not by when
// a busy main thread got round to handling it. Pure, so the rule is tested
// natively.
#include <cstdint>

namespace velm {

// Times are the system's millisecond tick counts (GetTickCount,
// GetMessageTime), which wrap after 49.7 days: only their differences count.
// True when the input was pressed at least `guardMs` after the alert was
// shown. A press stamped later than `handledAt` (only made-up input can carry
// such a stamp) counts as pressed when handled.
bool InputPastGuard(uint32_t shownAt, uint32_t pressedAt, uint32_t handledAt, uint32_t guardMs);

}  // namespace velm
