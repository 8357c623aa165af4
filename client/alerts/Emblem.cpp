#include "client/alerts/Emblem.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

// Inside the shield outline, in unit coordinates (x, y in [0, 1]).
bool InShield(double x, double y) {
  const double half = 0.46;
  const double dx = std::abs(x - 0.5);
  if (y < 0.06 || y > 0.97) return false;
  if (y < 0.14) return dx <= half - (0.14 - y) * 0.9;  // rounded shoulders
  if (y < 0.55) return dx <= half;
  // Below the middle the sides curve in to the point.
  const double t = (y - 0.55) / 0.42;
  return dx <= half * std::sqrt(std::max(0.0, 1.0 - t * t));
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

bool InCheckMark(double x, double y) {
  constexpr double kStroke = 0.075;
  return DistanceToSegment(x, y, 0.28, 0.50, 0.44, 0.66) < kStroke ||
         DistanceToSegment(x, y, 0.44, 0.66, 0.74, 0.33) < kStroke;
}

}  // namespace

std::vector<uint32_t> EmblemPixels(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0));
  constexpr int kSamples = 4;  // 4 x 4 samples a pixel smooth the edges
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (col + (sx + 0.5) / kSamples) / width;
          const double y = (row + (sy + 0.5) / kSamples) / height;
          covered += InShield(x, y) && !InCheckMark(x, y);
        }
      const uint32_t alpha = 255u * covered / (kSamples * kSamples);
      // White, premultiplied: every channel equals alpha.
      pixels[static_cast<size_t>(row) * width + col] = alpha << 24 | alpha << 16 | alpha << 8 | alpha;
    }
  }
  return pixels;
}

}  // namespace velm
