/*
 * Finds the width a text really inks by drawing it black on a white bitmap with the target DC's
 * font and scanning for the rightmost non-white pixel. DrawnSlack is the excess of that over the
 * advance width, and DrawnTextSize narrows a wrapping width by the slack and adds it back to the
 * result.
 */
#include "ui/TextMeasure.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "ui/Handles.h"

namespace velm::ui {
namespace {

using MemoryDC = std::unique_ptr<std::remove_pointer_t<HDC>, CloseWith<::DeleteDC>>;
// Only the low 24 colour bits are compared, so the top byte of a pixel never counts as ink.
constexpr uint32_t kWhite = 0x00FFFFFFu;

int AdvanceWidth(HDC dc, std::wstring_view text) {
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

}  // namespace

int DrawnWidth(HDC dc, std::wstring_view text) {
  const int advance = AdvanceWidth(dc, text);
  // An empty text inks nothing; no bitmap is made.
  if (text.empty()) return 0;
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  // Advance 100 with line height 16 gives a 140 by 18 pixel bitmap.
  const int width = advance + 2 * metrics.tmHeight + 8;  // room for any overhang
  const int height = metrics.tmHeight + 2;
  uint32_t* pixels = nullptr;
  const UniqueBitmap bitmap = CreateTopDownBitmap(dc, width, height, pixels);
  const MemoryDC memory(::CreateCompatibleDC(dc));
  // If the bitmap or memory DC cannot be made, the advance width is the answer.
  if (!bitmap || !memory) return advance;
  std::fill(pixels, pixels + static_cast<size_t>(width) * height, kWhite);
  {
    SelectScope selectBitmap(memory.get(), bitmap.get());
    SelectScope selectFont(memory.get(), ::GetCurrentObject(dc, OBJ_FONT));
    ::SetBkMode(memory.get(), TRANSPARENT);
    ::SetTextColor(memory.get(), RGB(0, 0, 0));
    RECT area{0, 0, width, height};
    ::DrawTextW(memory.get(), text.data(), static_cast<int>(text.size()), &area,
                DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    ::GdiFlush();
  }
  int inked = 0;
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * width;
    // Each row is scanned from the right only down to the ink already found, so later rows can
    // only move the edge rightwards.
    for (int x = width - 1; x >= inked; --x) {
      if ((row[x] & kWhite) != kWhite) {
        inked = x + 1;
        break;
      }
    }
  }
  return std::max(advance, inked);
}

int DrawnSlack(HDC dc, std::wstring_view text) {
  return std::max(0, DrawnWidth(dc, text) - AdvanceWidth(dc, text));
}

SIZE DrawnTextSize(HDC dc, std::wstring_view text, UINT flags, int width) {
  const int slack = DrawnSlack(dc, text);
  const bool wraps = (flags & DT_WORDBREAK) != 0;
  // Width 200 with slack 3 wraps at 197 and reports r.right + 3; without DT_WORDBREAK the width is
  // 0 so DT_CALCRECT sizes to the text.
  RECT r{0, 0, wraps ? std::max(1, width - slack) : 0, 0};
  ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, flags | DT_CALCRECT);
  return {r.right + slack, r.bottom};
}

}  // namespace velm::ui
