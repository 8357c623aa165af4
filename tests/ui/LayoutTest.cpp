// Layout arithmetic, gradients and the choice of font face.
#include <gtest/gtest.h>

#include <set>

#include "ui/Color.h"
#include "ui/FontChoice.h"
#include "ui/Geometry.h"

namespace velm::ui {
namespace {

// The expected values are value * dpi / 96 with halves rounded away from zero: 10 at 120 is 12.5,
// so 13; -1 at 144 is -1.5, so -2; 1 at 120 is 1.25, so 1; 455 at 144 is 682.5, so 683.
TEST(ScaleForDpi, RoundsHalfAwayFromZero) {
  const struct {
    int value;
    unsigned dpi;
    int scaled;
  } cases[] = {
      {455, 96, 455}, {10, 120, 13}, {455, 144, 683}, {294, 144, 441},
      {-1, 144, -2},  {1, 120, 1},   {0, 192, 0},     {82, 192, 164},
  };
  for (const auto& c : cases) EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
}

TEST(ScaleBounds, ControlsThatTouchAt96DpiStillTouch) {
  // The alert's two one-pixel lines at 72 and 73, and the panel under the 2-pixel splitter.
  const Bounds upper{0, 72, 454, 1};
  const Bounds lower{0, 73, 454, 1};
  const Bounds splitter{0, 188, 454, 2};
  const Bounds panel{0, 190, 547, 103};
  // Every 12-dpi step from 96 to 288 is tried. At 108, top 72 scales to 81, top 73 to 82.125 (so
  // 82), and height 1 to 1.125 (so 1); 81 + 1 then meets 82, and no line may shrink to zero.
  for (unsigned dpi = 96; dpi <= 288; dpi += 12) {
    const Bounds a = ScaleBounds(upper, dpi);
    const Bounds b = ScaleBounds(lower, dpi);
    EXPECT_EQ(a.top + a.height, b.top) << dpi;
    EXPECT_GE(a.height, 1) << dpi;
    const Bounds s = ScaleBounds(splitter, dpi);
    EXPECT_EQ(s.top + s.height, ScaleBounds(panel, dpi).top) << dpi;
  }
  // -1 at 144 is -1.5, so -2; 457 is 685.5, so 686. The right edge stays at 684, which is 456
  // scaled.
  EXPECT_EQ(ScaleBounds({-1, 0, 457, 48}, 144), (Bounds{-2, 0, 686, 72}));
  // A zero width and height stay zero because they mark an autosized control; 67 at 144 is 100.5,
  // so 101.
  EXPECT_EQ(ScaleBounds({67, 12, 0, 0}, 144), (Bounds{101, 18, 0, 0}));  // autosize stays autosize
}

// The height is points * dpi / 72, rounded and negated, which asks GDI for that character height:
// 8 at 96 is 10.67, so -11; 8 at 144 is exactly -16.
TEST(FontHeightForDpi, IsTheNegativePixelHeightOfThePoints) {
  EXPECT_EQ(FontHeightForDpi(8, 96), -11);
  EXPECT_EQ(FontHeightForDpi(9, 96), -12);
  EXPECT_EQ(FontHeightForDpi(12, 96), -16);
  EXPECT_EQ(FontHeightForDpi(8, 144), -16);
}

TEST(CenterIn, CentresInTheArea) {
  // The area is left, top, width, height, and halves are dropped: (1280 - 461) / 2 = 409.5 gives
  // 409, and 1280 + 1920 / 2 gives 2240.
  EXPECT_EQ(CenterIn({0, 0, 1280, 1024}, 461, 323), (Point{409, 350}));
  EXPECT_EQ(CenterIn({1280, 40, 1920, 1040}, 0, 0), (Point{2240, 560}));
}

TEST(HorizontalGradient, HundredBandsFromTheLeftColourToTheRightColour) {
  const Rgb from{2, 82, 135};
  const Rgb to{28, 120, 135};
  // The second argument is a width: strips run from -1 to -1 + 457 = 456.
  const auto strips = HorizontalGradient(-1, 457, from, to, 100);
  ASSERT_EQ(strips.size(), 100u);
  EXPECT_EQ(strips.front().left, -1);
  EXPECT_EQ(strips.back().right, 456);
  EXPECT_EQ(strips.front().color, from);
  EXPECT_EQ(strips.back().color, to);
  for (std::size_t i = 1; i < strips.size(); ++i) {
    EXPECT_EQ(strips[i - 1].right, strips[i].left);
    EXPECT_LE(strips[i - 1].color.r, strips[i].color.r);
    EXPECT_LE(strips[i - 1].color.g, strips[i].color.g);
    EXPECT_EQ(strips[i].color.b, 135);
  }
}

TEST(HorizontalGradient, FallingChannelsAndNarrowBands) {
  const Rgb from{170, 19, 19};
  const Rgb to{123, 1, 1};
  // With 40 pixels and 100 steps, each strip is still at least one pixel wide, so there are at
  // most 40 strips, and the last one still ends exactly at the target colour.
  const auto strips = HorizontalGradient(0, 40, from, to, 100);  // narrower than the steps
  ASSERT_FALSE(strips.empty());
  EXPECT_LE(strips.size(), 40u);
  EXPECT_EQ(strips.front().left, 0);
  EXPECT_EQ(strips.back().right, 40);
  EXPECT_EQ(strips.back().color, to);
  for (std::size_t i = 1; i < strips.size(); ++i) {
    EXPECT_EQ(strips[i - 1].right, strips[i].left);
    EXPECT_GE(strips[i - 1].color.r, strips[i].color.r);
  }
  // A single step gives one strip in the start colour over the whole width. A zero width or zero
  // steps gives no strips.
  EXPECT_EQ(HorizontalGradient(0, 10, from, to, 1), (std::vector<GradientStrip>{{0, 10, from}}));
  EXPECT_TRUE(HorizontalGradient(0, 0, from, to, 100).empty());
  EXPECT_TRUE(HorizontalGradient(0, 10, from, to, 0).empty());
}

TEST(PickFontFace, TakesTheFirstInstalledPreference) {
  const struct {
    std::set<std::wstring_view> installed;
    std::wstring_view expected;
  } cases[] = {
      {{L"Segoe UI", L"Tahoma"}, L"Segoe UI"},
      {{L"Tahoma"}, L"Tahoma"},
      {{}, L"System Message Font"},
  };
  for (const auto& c : cases) {
    // Faces are tried in kPreferredFaces order, and the predicate decides what counts as
    // installed. The first case shows that Segoe UI comes before Tahoma; with nothing installed,
    // the third argument is returned.
    const auto face = PickFontFace(
        kPreferredFaces, [&](std::wstring_view f) { return c.installed.contains(f); },
        L"System Message Font");
    EXPECT_EQ(face, c.expected);
  }
}

}  // namespace
}  // namespace velm::ui
