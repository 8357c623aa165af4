// The alert's input guard judges a click or key by when it was pressed.
#include <gtest/gtest.h>

#include "client/alerts/InputGuard.h"

namespace velm {
namespace {

TEST(InputGuard, JudgedByWhenTheInputWasPressed) {
  constexpr uint32_t kGuard = 500;
  // 0xFFFFFF00 plus 256 wraps to zero, so kWrap + 300 is 44 and kWrap + 600 is 344. A plain
  // unsigned compare would put both before the shown time.
  constexpr uint32_t kWrap = 0xFFFFFF00u;  // shown 256 ms before the tick count wraps
  // Input counts once its pressed time is at least shown plus the guard: 1000 + 500 = 1500 here. A
  // stamp later than the handled time is judged at the handled time, so a stamp of 5000 handled at
  // 1200 falls inside the guard.
  struct Case {
    const char* name;
    uint32_t shown, pressed, handled;
    bool counts;
  } cases[] = {
      {"pressed before the alert appeared, handled late", 1000, 900, 2000, false},
      {"pressed inside the guard, handled at once", 1000, 1100, 1100, false},
      {"pressed inside the guard, handled late (busy main thread)", 1000, 1100, 1575, false},
      {"pressed on the last millisecond of the guard, handled late", 1000, 1499, 3000, false},
      {"pressed as the guard ends", 1000, 1500, 1500, true},
      {"pressed after the guard, handled late", 1000, 1600, 9000, true},
      {"pressed after the guard, handled at once", 1000, 1600, 1600, true},
      {"stamped after it was handled: counts as handled, inside", 1000, 5000, 1200, false},
      {"stamped after it was handled: counts as handled, after", 1000, 9000, 1700, true},
      {"across the wrap: pressed inside the guard", kWrap, kWrap + 300, kWrap + 900, false},
      {"across the wrap: pressed after the guard", kWrap, kWrap + 600, kWrap + 900, true},
      {"across the wrap: pressed before the alert appeared", 100, 0xFFFFFFF0u, 800, false},
  };
  // In the last row, 0xFFFFFFF0 is 16 ms before the wrap and so 116 ms before a shown time of 100,
  // which puts it before the alert.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InputPastGuard(c.shown, c.pressed, c.handled, kGuard), c.counts);
  }
}

}  // namespace
}  // namespace velm
