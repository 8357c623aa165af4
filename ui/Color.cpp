/*
 * Builds the colour bands of a horizontal gradient, sharing the width out by integer division.
 */
#include "ui/Color.h"

namespace velm::ui {
namespace {

std::uint8_t Blend(std::uint8_t from, std::uint8_t to, int step, int last) {
  if (last == 0) return from;
  // Rounds to the nearest value by adding half of last in the direction of travel before the
  // division truncates: 0 to 255 at step 1 of last 2 gives (255 + 1) / 2 = 128.
  const int value = from + ((to - from) * step + (to >= from ? last / 2 : -last / 2)) / last;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::vector<GradientStrip> HorizontalGradient(int left, int width, Rgb from, Rgb to, int steps) {
  std::vector<GradientStrip> strips;
  if (width <= 0 || steps <= 0) return strips;
  strips.reserve(static_cast<std::size_t>(steps < width ? steps : width));
  const int last = steps - 1;
  for (int i = 0; i < steps; ++i) {
    const int x0 = left + static_cast<int>(static_cast<long long>(width) * i / steps);
    const int x1 = left + static_cast<int>(static_cast<long long>(width) * (i + 1) / steps);
    // With more steps than pixels, e.g. width 3 in 5 steps, band 0 spans 0 to 0 and is skipped.
    if (x1 <= x0) continue;
    strips.push_back(
        {x0, x1, {Blend(from.r, to.r, i, last), Blend(from.g, to.g, i, last), Blend(from.b, to.b, i, last)}});
  }
  return strips;
}

}  // namespace velm::ui
