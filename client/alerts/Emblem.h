#pragma once
// The product emblem on the alerts' colour band: a white shield with a check
// mark cut out of it, drawn in code at any size.
#include <cstdint>
#include <vector>

namespace velm {

// Premultiplied BGRA pixels, top row first, width * height entries.
std::vector<uint32_t> EmblemPixels(int width, int height);

}  // namespace velm
