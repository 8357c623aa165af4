#pragma once
// Pictures and shapes: Image (a window that draws an icon or a bitmap over its
// container), and the decorations GradientBand and Bevel that the container
// paints beneath its child windows.
#include "ui/Control.h"
#include "ui/Handles.h"

namespace velm::ui {

enum class ImageFit {
  Stretch,       // fill the rectangle
  Proportional,  // as large as fits without distortion, centred
};

class Image : public PaintedControl {
 public:
  // Hidden from screen readers unless given a name (SetAccessibleCaption): decoration.
  AccessibleRole KindRole() const override { return AccessibleRole::Graphic; }
  Image(Container& parent, const Bounds& bounds);

  void SetIcon(UniqueIcon icon);        // the image owns it
  void SetSharedIcon(HICON icon);       // a shared icon (LoadIcon), never destroyed here
  void SetBitmap(UniqueBitmap bitmap);  // 32-bit bitmaps are drawn with their alpha
  void Clear();
  bool Empty() const noexcept { return !icon_ && !bitmap_; }
  HICON Icon() const noexcept { return icon_; }
  void SetFit(ImageFit fit);

 protected:
  void Paint(HDC target) override;

 private:
  RECT Fitted(const RECT& client, SIZE source) const;
  void DrawBitmap(HDC dc, const RECT& client) const;

  UniqueIcon ownedIcon_;
  HICON icon_ = nullptr;
  UniqueBitmap bitmap_;
  ImageFit fit_ = ImageFit::Proportional;
};

// A horizontal gradient from `from` at the left edge to `to` at the right
// edge, in `steps` bands of one colour each.
class GradientBand : public Decoration {
 public:
  GradientBand(Container& parent, const Bounds& bounds, Color from, Color to, int steps = 100);
  void SetColors(Color from, Color to);
  void SetSteps(int steps);
  void PaintOnContainer(HDC dc) const override;

 private:
  Color from_;
  Color to_;
  int steps_;
};

enum class BevelShape {
  Fill,     // a solid line or block of one colour
  TopLine,  // an etched line along the top edge
  Box,      // an etched frame
};

class Bevel : public Decoration {
 public:
  Bevel(Container& parent, const Bounds& bounds, Color color = Color::System(COLOR_3DLIGHT),
        BevelShape shape = BevelShape::Fill);
  void SetColor(Color color);
  void PaintOnContainer(HDC dc) const override;

 private:
  Color color_;
  BevelShape shape_;
};

}  // namespace velm::ui
