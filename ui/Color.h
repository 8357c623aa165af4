#pragma once
// Colours as the forms name them: a fixed RGB value or one of the system's
// colour indexes (window, menu, highlight text, ...), resolved when painted.
#include <cstdint>
#include <vector>

namespace velm::ui {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

class Color {
 public:
  static constexpr Color FromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color(Rgb{r, g, b}, -1);
  }
  // index: a COLOR_* value of the system palette.
  static constexpr Color System(int index) { return Color(Rgb{}, index); }

  constexpr bool IsSystem() const { return system_ >= 0; }
  constexpr int SystemIndex() const { return system_; }
  constexpr Rgb Value() const { return rgb_; }
  friend constexpr bool operator==(const Color&, const Color&) = default;

 private:
  constexpr Color(Rgb rgb, int system) : rgb_(rgb), system_(system) {}
  Rgb rgb_;
  int system_;
};

// One band of a gradient: pixels [left, right) in one colour.
struct GradientStrip {
  int left = 0;
  int right = 0;
  Rgb color;
  friend constexpr bool operator==(const GradientStrip&, const GradientStrip&) = default;
};

// A horizontal gradient from `from` at the left edge to `to` at the right edge in
// `steps` equal bands; bands narrower than a pixel are left out.
std::vector<GradientStrip> HorizontalGradient(int left, int width, Rgb from, Rgb to, int steps);

}  // namespace velm::ui
