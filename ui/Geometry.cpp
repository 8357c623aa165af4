/*
 * Scales 96-DPI design units to pixels with integer rounding. ScaleBounds scales edges rather than
 * sizes, so neighbouring controls keep touching.
 */
#include "ui/Geometry.h"

#include <cstdlib>

namespace velm::ui {
namespace {

// Works in 64 bits so the product cannot overflow, and rounds half away from zero. For example,
// 5*120/96 = 6.25 gives 6, and -5*144/96 = -7.5 gives -8.
int MulDivRounded(int value, int numerator, int denominator) {
  const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  const std::int64_t half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

int ScaleForDpi(int value, unsigned dpi) {
  return MulDivRounded(value, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

Bounds ScaleBounds(const Bounds& design, unsigned dpi) {
  Bounds out;
  out.left = ScaleForDpi(design.left, dpi);
  out.top = ScaleForDpi(design.top, dpi);
  // For example, left 1 and width 1 at 144 DPI give left 2 and right edge 3, so the width is 1.
  out.width = ScaleForDpi(design.left + design.width, dpi) - out.left;
  out.height = ScaleForDpi(design.top + design.height, dpi) - out.top;
  if (design.width > 0 && out.width < 1) out.width = 1;
  if (design.height > 0 && out.height < 1) out.height = 1;
  return out;
}

int FontHeightForDpi(int points, unsigned dpi) { return -MulDivRounded(points, static_cast<int>(dpi), 72); }

Point CenterIn(const Bounds& area, int width, int height) {
  // Integer halving truncates, and a box larger than the area gets a corner left of or above it.
  return {area.left + (area.width - width) / 2, area.top + (area.height - height) / 2};
}

}  // namespace velm::ui
