#pragma once
// The About page's product logo, drawn in code: a 129 x 165 picture of a
// shield with a check mark over a soft sky, above three bars. Pure: 32-bit
// pixels (0x00RRGGBB), rows top to bottom, which the window makes a bitmap of.
#include <cstdint>
#include <vector>

namespace velm {

inline constexpr int kLogoWidth = 129;
inline constexpr int kLogoHeight = 165;

std::vector<uint32_t> DrawOptionsLogo();

}  // namespace velm
