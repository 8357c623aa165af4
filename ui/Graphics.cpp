/*
 * Draws the pictures and decorations. Image is its own window: it paints into a PaintBuffer, first
 * the container's background, then its icon or bitmap fitted to the client area. GradientBand and
 * Bevel have no window; the container calls PaintOnContainer with its DC, and their setters call
 * Invalidate to ask for that repaint. An Image holds at most one picture, because every setter
 * clears the previous one first.
 */
#include "ui/Graphics.h"

#include <algorithm>

namespace velm::ui {

// --- Image -----------------------------------------------------------------

Image::Image(Container& parent, const Bounds& bounds)
    : PaintedControl(parent, bounds, {.className = L"VelmImage", .ownClass = true, .style = 0}, L"") {}

// Clear releases the old picture before the new icon is taken. icon_ points into ownedIcon_, so
// Paint treats owned and shared icons alike.
void Image::SetIcon(UniqueIcon icon) {
  Clear();
  ownedIcon_ = std::move(icon);
  icon_ = ownedIcon_.get();
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Image::SetSharedIcon(HICON icon) {
  Clear();
  icon_ = icon;
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Image::SetBitmap(UniqueBitmap bitmap) {
  Clear();
  bitmap_ = std::move(bitmap);
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Image::Clear() {
  icon_ = nullptr;
  ownedIcon_.reset();
  bitmap_.reset();
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Image::SetFit(ImageFit fit) {
  fit_ = fit;
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

RECT Image::Fitted(const RECT& client, SIZE source) const {
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  // Stretch, or a source with no size, fills the whole client rectangle.
  if (fit_ == ImageFit::Stretch || source.cx <= 0 || source.cy <= 0) return client;
  int w = width;
  // Tries the full width first, then the full height if the height would overflow. For example, a
  // 200x100 bitmap in a 100x100 client becomes 100x50, placed at y 25.
  int h = ::MulDiv(source.cy, width, source.cx);
  if (h > height) {
    h = height;
    w = ::MulDiv(source.cx, height, source.cy);
  }
  const int x = client.left + (width - w) / 2;
  const int y = client.top + (height - h) / 2;
  return {x, y, x + w, y + h};
}

void Image::DrawBitmap(HDC dc, const RECT& client) const {
  BITMAP info{};
  // GetObjectW fails for a null or invalid handle, and then nothing is drawn.
  if (!::GetObjectW(bitmap_.get(), sizeof(info), &info)) return;
  const RECT r = Fitted(client, {info.bmWidth, info.bmHeight});
  const UniqueMemoryDC source(::CreateCompatibleDC(dc));
  if (!source) return;
  {
    // The scope closes before the memory DC is deleted, so the bitmap is selected out first.
    SelectScope select(source.get(), bitmap_.get());
    if (info.bmBitsPixel == 32) {
      // AC_SRC_ALPHA uses per-pixel alpha and expects premultiplied colours; other depths are
      // stretched with halftoning.
      const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      ::AlphaBlend(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, source.get(), 0, 0, info.bmWidth,
                   info.bmHeight, blend);
    } else {
      ::SetStretchBltMode(dc, HALFTONE);
      ::StretchBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, source.get(), 0, 0, info.bmWidth,
                   info.bmHeight, SRCCOPY);
    }
  }
}

void Image::Paint(HDC target) {
  RECT client{};
  ::GetClientRect(Handle(), &client);
  PaintBuffer buffer(target, client);
  const HDC dc = buffer.dc();
  // Painting the container first lets the transparent parts of the picture show its background.
  PaintContainerBehind(dc);
  if (icon_) {
    // Icons are square; DrawIconEx picks the best of the sizes the icon has.
    const int side = std::min(client.right - client.left, client.bottom - client.top);
    // The square's side is the shorter client side, and Proportional centres that square.
    const RECT r = fit_ == ImageFit::Stretch ? client : Fitted(client, {side, side});
    ::DrawIconEx(dc, r.left, r.top, icon_, r.right - r.left, r.bottom - r.top, 0, nullptr, DI_NORMAL);
  } else if (bitmap_) {
    DrawBitmap(dc, client);
  }
}

// --- GradientBand ----------------------------------------------------------

GradientBand::GradientBand(Container& parent, const Bounds& bounds, Color from, Color to, int steps)
    : Decoration(parent, bounds), from_(from), to_(to), steps_(steps) {
  // Asks the container for a first paint of the band.
  Invalidate();
}

void GradientBand::SetColors(Color from, Color to) {
  from_ = from;
  to_ = to;
  Invalidate();
}

void GradientBand::SetSteps(int steps) {
  steps_ = steps;
  Invalidate();
}

void GradientBand::PaintOnContainer(HDC dc) const {
  const RECT r = PixelRect();
  // Colours are resolved to RGB at paint time, so system colours follow the current settings.
  for (const GradientStrip& strip :
       HorizontalGradient(r.left, r.right - r.left, ResolveRgb(from_), ResolveRgb(to_), steps_)) {
    FillSolid(dc, {strip.left, r.top, strip.right, r.bottom},
              RGB(strip.color.r, strip.color.g, strip.color.b));
  }
}

// --- Bevel -----------------------------------------------------------------

Bevel::Bevel(Container& parent, const Bounds& bounds, Color color, BevelShape shape)
    : Decoration(parent, bounds), color_(color), shape_(shape) {
  Invalidate();
}

void Bevel::SetColor(Color color) {
  color_ = color;
  Invalidate();
}

void Bevel::PaintOnContainer(HDC dc) const {
  RECT r = PixelRect();
  switch (shape_) {
    case BevelShape::Fill:
      // Only Fill uses color_; the etched shapes use the system's edge colours.
      FillSolid(dc, r, ToColorRef(color_));
      break;
    case BevelShape::TopLine:
      ::DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP);
      break;
    case BevelShape::Box:
      ::DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
      break;
  }
}

}  // namespace velm::ui
