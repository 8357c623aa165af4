#pragma once
// Layout arithmetic: positions are given at 96 DPI and scaled to the DPI of the
// monitor a window is on. Pure, so the rounding is tested natively.
#include <cstdint>

namespace velm::ui {

inline constexpr unsigned kDesignDpi = 96;

// Left, top, width, height; a size of 0 means "fit the content" where a control supports it.
struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
};

struct Point {
  int x = 0;
  int y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// value * dpi / 96, rounded half away from zero.
int ScaleForDpi(int value, unsigned dpi);

// Scales the edges rather than the sizes, so controls that touch at 96 DPI
// still touch; a non-empty size never shrinks to nothing.
Bounds ScaleBounds(const Bounds& design, unsigned dpi);

// The (negative) character height of a font of `points` at `dpi`.
int FontHeightForDpi(int points, unsigned dpi);

// Top-left corner that centres a width x height box in `area`.
Point CenterIn(const Bounds& area, int width, int height);

}  // namespace velm::ui
