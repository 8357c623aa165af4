#pragma once
// The side picture of the update wizard, drawn in code: a 117 x 231 picture of
// 256 colours (a shield holding a database, an arrow bringing the update).
// Pure: the pixels and palette, which the window turns into a bitmap.
#include <cstdint>
#include <vector>

namespace velm {

struct PaletteColor {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const PaletteColor&, const PaletteColor&) = default;
};

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<PaletteColor> palette;  // at most 256
  std::vector<uint8_t> pixels;        // palette indexes, rows top to bottom
  uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline constexpr int kArtworkWidth = 117;
inline constexpr int kArtworkHeight = 231;

IndexedPicture DrawUpdateArtwork();

}  // namespace velm
