// Controls on a form: sizes at 96 DPI and after a DPI change, labels that show
// the gradient band through, link hover, check boxes.
#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/Buttons.h"
#include "ui/Dpi.h"
#include "ui/Form.h"
#include "ui/Graphics.h"
#include "ui/Labels.h"
#include "ui/Panel.h"

namespace velm::ui {
namespace {

using test::UiTest;

class ControlsTest : public UiTest {};

// The alert's form options, shared by the tests below: a 455 x 294 client area, a dialog border
// with no system menu, centred on the screen, kept on top and filled with the window colour.
FormOptions AlertLike() {
  return {.caption = L"Velmora - Security made easy",
          .clientWidth = 455,
          .clientHeight = 294,
          .border = BorderStyle::DialogNoSystemMenu,
          .position = FormPosition::ScreenCenter,
          .stayOnTop = true,
          .color = Color::System(COLOR_WINDOW)};
}

// The client rectangle always starts at 0,0, so its right and bottom edges are the client width
// and height.
SIZE ClientSize(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return {r.right, r.bottom};
}

// The screen rectangle is passed as two POINTs, so both corners move into the parent's client
// coordinates and the result compares directly with a control's design position.
RECT RectInParent(HWND child) {
  RECT r{};
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Reads the lfHeight of the font the control reports through WM_GETFONT; a negative value is a
// character height in pixels.
LONG FontHeight(HWND hwnd) {
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof(font), &font);
  return font.lfHeight;
}

// At 96 DPI the design coordinates and sizes pass to the windows unchanged.
TEST_F(ControlsTest, PositionsAreTheDesignedOnesAt96Dpi) {
  Form form(AlertLike());
  ASSERT_EQ(form.DpiValue(), 96u) << "the test display runs at 96 DPI";
  Panel panel(form, {0, 190, 547, 103}, Color::System(COLOR_MENU));
  Button button(panel, {283, 15, 82, 25}, L"Continue");
  EXPECT_EQ(ClientSize(form.Handle()).cx, 455);
  EXPECT_EQ(ClientSize(form.Handle()).cy, 294);
  const RECT r = RectInParent(button.Handle());
  EXPECT_EQ(r.left, 283);
  EXPECT_EQ(r.top, 15);
  EXPECT_EQ(r.right - r.left, 82);
  EXPECT_EQ(::GetParent(button.Handle()), panel.Handle());
  // 8 pt at 96 DPI is 8 x 96 / 72, about 10.67, so 11 pixels, negative for a character height.
  EXPECT_EQ(FontHeight(button.Handle()), -11);  // 8 pt
  const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(form.Handle(), GWL_EXSTYLE));
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_FALSE(::GetWindowLongPtrW(form.Handle(), GWL_STYLE) & WS_SYSMENU);  // no close button
}

// Going from 96 to 192 DPI doubles every design value: client 455 x 294 becomes 910 x 588, the
// button's left 283 becomes 566 and its width 82 becomes 164, the panel's top 190 becomes 380, and
// the label's left 67 becomes 134.
TEST_F(ControlsTest, ADpiChangeRescalesTheFormItsControlsAndTheirFonts) {
  Form form(AlertLike());
  Panel panel(form, {0, 190, 547, 103});
  Button button(panel, {283, 15, 82, 25}, L"Continue");
  Label label(form, {67, 12, 0, 0}, L"Velmora needs your permission to continue");
  const LONG labelWidth96 = RectInParent(label.Handle()).right - RectInParent(label.Handle()).left;
  RECT suggested{100, 100, 1100, 900};
  ::SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(form.DpiValue(), 192u);
  // The window is sized for a 910 x 588 client area with the frame of 192 DPI
  // (a display that really changed DPI draws that frame; the test display keeps its own).
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(form.Handle(), GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(form.Handle(), GWL_EXSTYLE));
  const RECT expected = dpi::WindowRectForClient({0, 0, 910, 588}, style, exStyle, 192);
  RECT window{};
  ::GetWindowRect(form.Handle(), &window);
  EXPECT_EQ(window.left, 100);
  EXPECT_EQ(window.right - window.left, expected.right - expected.left);
  EXPECT_EQ(window.bottom - window.top, expected.bottom - expected.top);
  const RECT b = RectInParent(button.Handle());
  EXPECT_EQ(b.left, 566);
  EXPECT_EQ(b.right - b.left, 164);
  EXPECT_EQ(RectInParent(panel.Handle()).top, 380);
  // 8 pt at 192 DPI is 8 x 192 / 72, about 21.33, so 21 pixels.
  EXPECT_EQ(FontHeight(button.Handle()), -21);
  const RECT l = RectInParent(label.Handle());
  EXPECT_EQ(l.left, 134);
  // The label had no size of its own, so it is measured again with the doubled font, and its width
  // grows well past one and a half times the 96 DPI width.
  EXPECT_GT(l.right - l.left, labelWidth96 * 3 / 2);  // autosize measured with the larger font
}

// A label created with zero width and height takes the size of its text and follows later text
// changes; one given a size keeps it.
TEST_F(ControlsTest, LabelsFitTheirTextUnlessGivenASize) {
  Form form(AlertLike());
  Label autosized(form, {8, 54, 0, 0}, L"short");
  Label fixed(form, {96, 123, 344, 37}, L"C:\\Program Files\\A very long folder name\\program.exe");
  fixed.SetWordWrap(true);
  const LONG before = RectInParent(autosized.Handle()).right;
  autosized.SetText(L"a considerably longer action description");
  EXPECT_GT(RectInParent(autosized.Handle()).right, before);
  EXPECT_EQ(autosized.Text(), L"a considerably longer action description");
  const RECT f = RectInParent(fixed.Handle());
  EXPECT_EQ(f.right - f.left, 344);
  EXPECT_EQ(f.bottom - f.top, 37);
}

// Paints the window's client area into an off-screen 1000 x 200 bitmap through WM_PRINTCLIENT and
// reads one pixel, so the result does not depend on the window being visible or uncovered; x and y
// must fall inside that bitmap.
COLORREF PixelOf(HWND hwnd, int x, int y) {
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 1000, 200);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  const COLORREF c = ::GetPixel(memory, x, y);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return c;
}

TEST_F(ControlsTest, TheGradientBandRunsFromItsLeftToItsRightColourAndShowsThroughLabels) {
  Form form(AlertLike());
  // The band starts at x = -1 and is 457 wide, so it reaches one pixel past each side of the
  // 455-wide client area.
  GradientBand band(form, {-1, 0, 457, 48}, Color::FromRgb(2, 82, 135), Color::FromRgb(28, 120, 135));
  Label heading(form, {67, 12, 0, 0}, L"Velmora needs your permission to continue");
  EXPECT_EQ(PixelOf(form.Handle(), 0, 10), RGB(2, 82, 135));
  EXPECT_EQ(PixelOf(form.Handle(), 454, 10), RGB(28, 120, 135));
  EXPECT_EQ(PixelOf(form.Handle(), 200, 60), ::GetSysColor(COLOR_WINDOW));  // below the band
  // The label's own top-left pixel is the band's colour at x = 67, not the form's white.
  const COLORREF underLabel = PixelOf(form.Handle(), 67, 12);
  // Pixel 0,0 of the label, painted on its own, equals the form's pixel at the label's position
  // 67,12, so the label draws the band behind it rather than its own background.
  EXPECT_EQ(PixelOf(heading.Handle(), 0, 0), underLabel);
  EXPECT_NE(underLabel, ::GetSysColor(COLOR_WINDOW));
}

// Two moves inside the link give one enter, the button press and release give one click, and
// WM_MOUSELEAVE gives one leave that restores the normal colour and removes the underline.
TEST_F(ControlsTest, LinkLabelUnderlinesAndChangesColourWhileHovered) {
  Form form(AlertLike());
  LinkLabel link(form, {16, 50, 0, 0}, L"Manage lists of allowed and denied items");
  int enters = 0;
  int leaves = 0;
  int clicks = 0;
  link.OnMouseEnter = [&] { ++enters; };
  link.OnMouseLeave = [&] { ++leaves; };
  link.OnClick = [&] { ++clicks; };
  EXPECT_EQ(link.Font().color, LinkLabel::kNormal);
  ::SendMessageW(link.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
  ::SendMessageW(link.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(4, 3));  // still inside: no second enter
  EXPECT_TRUE(link.Hovered());
  EXPECT_EQ(link.Font().color, LinkLabel::kHover);
  EXPECT_TRUE(HasStyle(link.Font().style, FontStyle::Underline));
  ::SendMessageW(link.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 3));
  ::SendMessageW(link.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(4, 3));
  ::SendMessageW(link.Handle(), WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(link.Hovered());
  EXPECT_EQ(link.Font().color, LinkLabel::kNormal);
  EXPECT_FALSE(HasStyle(link.Font().style, FontStyle::Underline));
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(clicks, 1);
}

// BM_CLICK runs a check box's OnClick, but SetChecked changes the state without running it.
TEST_F(ControlsTest, CheckBoxClicksReportAndSetCheckedDoesNot) {
  Form form(AlertLike());
  CheckBox allow(form, {18, 8, 250, 17}, L"Always allow every action of this program");
  CheckBox deny(form, {18, 27, 250, 17}, L"Always deny every action of this program");
  int denyClicks = 0;
  allow.OnClick = [&] {
    // Clicking allow unchecks deny; that change goes through SetChecked, so it adds nothing to
    // denyClicks.
    if (allow.Checked()) deny.SetChecked(false);
  };
  deny.OnClick = [&] { ++denyClicks; };
  deny.SetChecked(true);
  ::SendMessageW(allow.Handle(), BM_CLICK, 0, 0);
  EXPECT_TRUE(allow.Checked());
  EXPECT_FALSE(deny.Checked());
  EXPECT_EQ(denyClicks, 0);
  ::SendMessageW(deny.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(denyClicks, 1);
}

// OnShow runs only when the form goes from hidden to visible; a Show while already visible adds
// nothing, so three calls count 2.
TEST_F(ControlsTest, OnShowRunsEachTimeTheFormAppears) {
  Form form(AlertLike());
  int shows = 0;
  form.OnShow = [&] { ++shows; };
  form.Show();
  form.Show();  // already visible
  form.Hide();
  form.Show();
  EXPECT_EQ(shows, 2);
}

TEST_F(ControlsTest, ImagesHoldIconsAndFonts) {
  Form form(AlertLike());
  Image image(form, {34, 96, 32, 32});
  EXPECT_TRUE(image.Empty());
  image.SetSharedIcon(::LoadIconW(nullptr, IDI_WARNING));
  EXPECT_FALSE(image.Empty());
  // The pixel at the icon's centre must differ from the window colour, so the icon was painted.
  EXPECT_NE(PixelOf(image.Handle(), 16, 16), ::GetSysColor(COLOR_WINDOW));
  image.Clear();
  EXPECT_TRUE(image.Empty());
  EXPECT_FALSE(DefaultFontFace().empty());
}

}  // namespace
}  // namespace velm::ui
