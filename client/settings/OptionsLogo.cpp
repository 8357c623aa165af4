#include "client/settings/OptionsLogo.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

struct Rgbf {
  double r, g, b;
};

Rgbf Mix(Rgbf a, Rgbf b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

constexpr double kCx = kLogoWidth / 2.0;

// The shield: straight sides down to its shoulder, then curving to a point.
bool InShield(double x, double y, double inset) {
  const double top = 18 + inset, shoulder = 70, tip = 128 - inset * 1.6, half = 46 - inset;
  if (y < top || y > tip) return false;
  const double dx = std::abs(x - kCx);
  // The top edge bows down a little towards the middle.
  if (y < top + 8 && y - top < 8.0 * (1.0 - dx / half) * 0.6) return false;
  if (y <= shoulder) return dx <= half;
  const double t = (y - shoulder) / (tip - shoulder);
  return dx <= half * std::sqrt(std::max(0.0, 1.0 - t * t));
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  const double dx = px - ax - t * vx, dy = py - ay - t * vy;
  return std::sqrt(dx * dx + dy * dy);
}

bool InCheckMark(double x, double y) {
  constexpr double width = 7;
  return DistanceToSegment(x, y, 44, 72, 59, 89) <= width || DistanceToSegment(x, y, 59, 89, 88, 50) <= width;
}

// The colour of one sample point.
Rgbf Sample(double x, double y) {
  const Rgbf sky = Mix({255, 255, 255}, {226, 236, 250}, y / kLogoHeight);
  // Three bars below the shield, shortest last: a quiet product mark.
  for (int i = 0; i < 3; ++i) {
    const double top = 138 + i * 8, half = 38 - i * 12;
    if (y >= top && y < top + 4 && std::abs(x - kCx) <= half)
      return Mix({58, 90, 171}, {130, 160, 215}, i / 2.0);
  }
  if (!InShield(x, y, 0)) return sky;
  if (!InShield(x, y, 4)) return {40, 62, 128};  // the rim
  if (InCheckMark(x, y)) return {255, 255, 255};
  // The face: lighter at the upper left, as if lit from there.
  const double light = ((x - 20) + (y - 18)) / 190.0;
  return Mix({96, 140, 220}, {38, 70, 150}, light);
}

}  // namespace

std::vector<uint32_t> DrawOptionsLogo() {
  std::vector<uint32_t> pixels(static_cast<size_t>(kLogoWidth) * kLogoHeight);
  constexpr int kGrid = 4;  // 4 x 4 samples per pixel smooth the edges
  for (int y = 0; y < kLogoHeight; ++y) {
    for (int x = 0; x < kLogoWidth; ++x) {
      Rgbf sum{0, 0, 0};
      for (int sy = 0; sy < kGrid; ++sy) {
        for (int sx = 0; sx < kGrid; ++sx) {
          const Rgbf c = Sample(x + (sx + 0.5) / kGrid, y + (sy + 0.5) / kGrid);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
      }
      constexpr double n = kGrid * kGrid;
      const auto channel = [](double v) {
        return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L));
      };
      pixels[static_cast<size_t>(y) * kLogoWidth + x] =
          channel(sum.r / n) << 16 | channel(sum.g / n) << 8 | channel(sum.b / n);
    }
  }
  return pixels;
}

}  // namespace velm
