#pragma once
// The room a text needs as it is drawn, not only as its advances add up. The
// renderer may place glyphs a few pixels wider than GetTextExtentPoint32 says
// (seen under Wine with hinted fonts: 3 px over a 440-px line), and a glyph can
// reach past its advance (a "." at 9 pt): a label sized by its advances then
// loses its last character. Labels size themselves with these, and layout
// checks measure with them.
#include <windows.h>

#include <string_view>

namespace velm::ui {

// Width of one line of `text` as drawn with the font selected into `dc`:
// the larger of its advances and its rightmost inked pixel + 1.
int DrawnWidth(HDC dc, std::wstring_view text);

// How much wider the text draws than its advances (0 or more): a wrapping
// label breaks its lines this much short of its width, so every line fits.
int DrawnSlack(HDC dc, std::wstring_view text);

// DrawText's DT_CALCRECT for the text with `flags`, wrapped at `width` when
// the flags wrap, with the drawn slack in the width.
SIZE DrawnTextSize(HDC dc, std::wstring_view text, UINT flags, int width);

}  // namespace velm::ui
