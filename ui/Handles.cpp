/*
 * Implements the GDI helpers: a top-down 32-bit DIB section, Color to COLORREF conversion, a brush
 * that borrows system brushes, and a double buffer. PaintBuffer sets up its memory DC in the
 * constructor and copies it to the target in the destructor, so all drawing belongs between the
 * two.
 */
#include "ui/Handles.h"

namespace velm::ui {

UniqueBitmap CreateTopDownBitmap(HDC dc, int width, int height, uint32_t*& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap bitmap(::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  pixels = static_cast<uint32_t*>(bits);
  // A bitmap without bits is dropped, so callers need to test only the handle, and `pixels` is
  // then null as well.
  if (!bits) bitmap.reset();
  return bitmap;
}

COLORREF ToColorRef(Color color) {
  // System colours are read at call time, so a later settings change needs a new call.
  if (color.IsSystem()) return ::GetSysColor(color.SystemIndex());
  const Rgb v = color.Value();
  return RGB(v.r, v.g, v.b);
}

Rgb ResolveRgb(Color color) {
  const COLORREF c = ToColorRef(color);
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

SolidBrush::SolidBrush(Color color) {
  if (color.IsSystem()) {
    // System brushes belong to the system and are never deleted; only owned_ is.
    shared_ = ::GetSysColorBrush(color.SystemIndex());
  } else {
    owned_.reset(::CreateSolidBrush(ToColorRef(color)));
  }
}

PaintBuffer::PaintBuffer(HDC target, const RECT& area) : target_(target), area_(area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // An empty area leaves memory_ null, so dc() draws straight on the target and the destructor
  // copies nothing.
  if (width <= 0 || height <= 0) return;
  memory_.reset(::CreateCompatibleDC(target));
  if (!memory_) return;
  bitmap_.reset(::CreateCompatibleBitmap(target, width, height));
  if (!bitmap_) {
    memory_.reset();  // paint straight into the target instead
    return;
  }
  oldBitmap_ = ::SelectObject(memory_.get(), bitmap_.get());
  ::SetViewportOrgEx(memory_.get(), -area.left, -area.top, nullptr);
}

PaintBuffer::~PaintBuffer() {
  // Nothing is copied when painting went straight to the target. Otherwise the origin is reset so
  // the blit reads from the bitmap's first pixel, and the bitmap is selected out before the
  // members delete it.
  if (!memory_) return;
  ::SetViewportOrgEx(memory_.get(), 0, 0, nullptr);
  ::BitBlt(target_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, memory_.get(), 0,
           0, SRCCOPY);
  ::SelectObject(memory_.get(), oldBitmap_);
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  // ETO_OPAQUE with no text fills the rectangle with the background colour, which is then
  // restored.
  const COLORREF old = ::SetBkColor(dc, color);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  ::SetBkColor(dc, old);
}

}  // namespace velm::ui
