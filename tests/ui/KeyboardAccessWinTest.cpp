// Keyboard and screen reader on a form of the layer: links are tab stops that
// Enter and Space click and that show a focus rectangle, Tab and Shift+Tab
// follow the tab order past hidden and disabled controls, and every control
// answers a screen reader with its name, role and state.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <map>
#include <string>
#include <vector>

#include "testbed/uidriver/UiDriver.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Buttons.h"
#include "ui/Form.h"
#include "ui/Graphics.h"
#include "ui/Handles.h"
#include "ui/Labels.h"
#include "ui/Panel.h"

namespace velm::ui {
namespace {

using test::Narrow;
using test::PumpUntil;
using test::UiTest;

// The focus starts on Continue through SetActiveControl, and the tab order includes a disabled
// link and a hidden link, which Tab must skip.
class AlertShape : public Form {
 public:
  AlertShape()
      : Form({.caption = L"Velmora - Security made easy",
              .clientWidth = 455,
              .clientHeight = 294,
              .border = BorderStyle::DialogNoSystemMenu,
              .position = FormPosition::ScreenCenter,
              .color = Color::System(COLOR_WINDOW)}) {
    SetAccessibleDescription(L"Velmora needs your permission to continue");
    // The publisher's caption is put in front of its text, so a reader hears "Publisher: Acme (not
    // verified)"; Decoration gets no caption and so has an empty name.
    Shield.SetAccessibleCaption(L"Velmora shield");
    Publisher.SetAccessibleCaption(L"Publisher");
    Hidden.Hide();
    Disabled.SetEnabled(false);
    SetDefaultButton(&Continue);
    SetActiveControl(&Continue);
    Panel1.SetTabOrder({&Allow, &Continue, &Lists, &Disabled, &Hidden});
    Lists.OnClick = [this] { ++listClicks; };
    Continue.OnClick = [this] { ++continues; };
  }

  Image Shield{*this, {18, 4, 32, 39}};
  Image Decoration{*this, {60, 4, 4, 39}};
  Label Heading{*this, {67, 12, 0, 0}, L"Velmora needs your permission to continue"};
  Label Publisher{*this, {96, 102, 0, 0}, L"Acme (not verified)"};
  Panel Panel1{*this, {0, 190, 455, 103}, Color::System(COLOR_MENU)};
  // The '&' marks a mnemonic letter; the name a reader hears leaves it out.
  CheckBox Allow{Panel1, {18, 8, 262, 17}, L"Always &allow every action of this program"};
  Button Continue{Panel1, {283, 15, 82, 25}, L"&Continue"};
  LinkLabel Lists{Panel1, {16, 50, 0, 0}, L"Manage lists of allowed and denied items"};
  LinkLabel Disabled{Panel1, {16, 70, 0, 0}, L"Disabled link"};
  LinkLabel Hidden{Panel1, {200, 70, 0, 0}, L"Hidden link"};
  int listClicks = 0;
  int continues = 0;
};

class KeyboardAccessTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    form_ = std::make_unique<AlertShape>();
    form_->Show();
    form_->BringToFront();
    PumpUntil(
        app(), [&] { return form_->Continue.Focused(); }, 2000);
  }
  void TearDown() override {
    form_.reset();
    UiTest::TearDown();
  }

  // Runs the loop for a full 100 ms, since the condition is never true, so that posted messages
  // are handled.
  void Settle() {
    PumpUntil(
        app(), [] { return false; }, 100);
  }

  // Tab (or Shift+Tab) through the application's loop until the focus comes
  // back; the focused windows, the start first.
  std::vector<HWND> Walk(bool backward) {
    // Starts from the current focus and presses Tab up to 20 times, stopping when the focus does
    // not move or comes back to the start; from Continue, forward gives Continue, Lists, Allow
    // before it returns.
    std::vector<HWND> seen{::GetFocus()};
    for (int i = 0; i < 20; ++i) {
      BYTE keys[256] = {};
      ::GetKeyboardState(keys);
      // The high bit 0x80 marks Shift as held for the form's Tab handling; it is cleared after
      // each press so that later keys are not shifted.
      keys[VK_SHIFT] = backward ? 0x80 : 0;
      ::SetKeyboardState(keys);
      const HWND before = ::GetFocus();
      ::PostMessageW(before, WM_KEYDOWN, VK_TAB, 1);
      PumpUntil(
          app(), [&] { return ::GetFocus() != before; }, 1000);
      keys[VK_SHIFT] = 0;
      ::SetKeyboardState(keys);
      const HWND now = ::GetFocus();
      if (now == before || now == seen.front()) break;
      seen.push_back(now);
    }
    return seen;
  }

  // lParam 1 is a first press with repeat count 1; callers set bit 30 to send a repeat of a key
  // already held down.
  void Key(WPARAM key, LPARAM lParam = 1) {
    ::PostMessageW(::GetFocus(), WM_KEYDOWN, key, lParam);
    ::PostMessageW(::GetFocus(), WM_KEYUP, key, 0xC0000001);
    Settle();
  }

  std::unique_ptr<AlertShape> form_;
};

TEST_F(KeyboardAccessTest, TabAndShiftTabGoInTabOrderPastHiddenAndDisabledControls) {
  AlertShape& f = *form_;
  const std::vector<HWND> forward = Walk(false);
  // The tab order is Allow, Continue, Lists, Disabled, Hidden; from Continue, Tab goes to Lists,
  // skips Disabled and Hidden, and wraps round to Allow.
  EXPECT_EQ(forward, (std::vector<HWND>{f.Continue.Handle(), f.Lists.Handle(), f.Allow.Handle()}));
  const std::vector<HWND> backward = Walk(true);
  EXPECT_EQ(backward, (std::vector<HWND>{f.Continue.Handle(), f.Allow.Handle(), f.Lists.Handle()}));
  EXPECT_EQ(f.listClicks, 0);
  EXPECT_EQ(f.continues, 0);
}

TEST_F(KeyboardAccessTest, EnterAndSpaceOnALinkClickItOnceAndNotTheDefaultButton) {
  AlertShape& f = *form_;
  f.Lists.SetFocus();
  ASSERT_TRUE(PumpUntil(
      app(), [&] { return f.Lists.Focused(); }, 2000));
  Key(VK_RETURN);
  EXPECT_EQ(f.listClicks, 1);
  Key(VK_SPACE);
  EXPECT_EQ(f.listClicks, 2);
  // Bit 30 marks the key as already down, so this is an auto-repeat, and a held link key clicks
  // only once.
  Key(VK_SPACE, 1 | (1 << 30));  // the key held down: its repeats click nothing more
  EXPECT_EQ(f.listClicks, 2);
  EXPECT_EQ(f.continues, 0);
  // Away from the link, Enter is the default button's again.
  f.Allow.SetFocus();
  Settle();
  Key(VK_RETURN);
  // With the check box focused, Enter goes to the default button again and does not reach the
  // link.
  EXPECT_EQ(f.continues, 1);
  EXPECT_EQ(f.listClicks, 2);
}

// The link as it paints itself, pixel by pixel (rows of pixels).
std::vector<std::vector<COLORREF>> Painted(const LinkLabel& link) {
  // Renders the link's client area into a bitmap the size of that area and returns it as rows
  // indexed [y][x]; the wrappers release the selection, bitmap and DCs in reverse order of
  // declaration.
  RECT r{};
  ::GetClientRect(link.Handle(), &r);
  WindowDC screen(nullptr);
  UniqueMemoryDC dc(::CreateCompatibleDC(screen.dc()));
  UniqueBitmap bitmap(::CreateCompatibleBitmap(screen.dc(), r.right, r.bottom));
  SelectScope selected(dc.get(), bitmap.get());
  ::SendMessageW(link.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
  std::vector<std::vector<COLORREF>> rows(r.bottom, std::vector<COLORREF>(r.right));
  for (int y = 0; y < r.bottom; ++y)
    for (int x = 0; x < r.right; ++x) rows[y][x] = ::GetPixel(dc.get(), x, y);
  return rows;
}

TEST_F(KeyboardAccessTest, AFocusedLinkShowsAFocusRectangle) {
  AlertShape& f = *form_;
  // Only the top row is compared, since the focus rectangle runs along it; at(0) throws if the
  // link has no height.
  const std::vector<COLORREF> unfocused = Painted(f.Lists).at(0);  // the top row
  f.Lists.SetFocus();
  ASSERT_TRUE(PumpUntil(
      app(), [&] { return f.Lists.Focused(); }, 2000));
  const std::vector<COLORREF> focused = Painted(f.Lists).at(0);
  ASSERT_EQ(focused.size(), unfocused.size());
  size_t changed = 0;
  for (size_t i = 0; i < focused.size(); ++i) changed += focused[i] != unfocused[i];
  // More than a third of the top row's pixels must change once the link has the focus.
  EXPECT_GT(changed, focused.size() / 3) << "no dotted line along the top";
}

// The focus rectangle runs along the link's edge with a gap before the
// letters: the outer two rings of the link, painted without the focus, hold
// nothing of the text.
TEST_F(KeyboardAccessTest, TheFocusRectangleRunsOutsideTheLettersOfTheLink) {
  // Painted without the focus: every pixel in the outer two rows and columns must be the
  // background, so the focus rectangle never crosses the letters.
  const auto rows = Painted(form_->Lists);
  ASSERT_FALSE(rows.empty());
  const int height = static_cast<int>(rows.size()), width = static_cast<int>(rows[0].size());
  // The corner pixel lies on the outer ring, which holds no text, so it gives the background
  // colour.
  const COLORREF background = rows[0][0];
  size_t ink = 0, inkOnTheRings = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (rows[y][x] == background) continue;
      ++ink;
      inkOnTheRings += x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
    }
  }
  EXPECT_GT(ink, 0u) << "the text was painted";
  EXPECT_EQ(inkOnTheRings, 0u) << "the text reaches where the focus rectangle runs";
}

TEST_F(KeyboardAccessTest, EveryVisibleControlTellsAScreenReaderItsNameRoleAndState) {
  AlertShape& f = *form_;
  f.Allow.SetChecked(true);
  const std::map<HWND, std::pair<std::wstring, long>> expected = {
      {f.Shield.Handle(), {L"Velmora shield", ROLE_SYSTEM_GRAPHIC}},
      {f.Decoration.Handle(), {L"", ROLE_SYSTEM_GRAPHIC}},
      {f.Heading.Handle(), {L"Velmora needs your permission to continue", ROLE_SYSTEM_STATICTEXT}},
      {f.Publisher.Handle(), {L"Publisher: Acme (not verified)", ROLE_SYSTEM_STATICTEXT}},
      {f.Panel1.Handle(), {L"", ROLE_SYSTEM_CLIENT}},
      {f.Allow.Handle(), {L"Always allow every action of this program", ROLE_SYSTEM_CHECKBUTTON}},
      {f.Continue.Handle(), {L"Continue", ROLE_SYSTEM_PUSHBUTTON}},
      {f.Lists.Handle(), {L"Manage lists of allowed and denied items", ROLE_SYSTEM_LINK}},
      {f.Disabled.Handle(), {L"Disabled link", ROLE_SYSTEM_LINK}},
  };
  // Every visible child of the form must be in the map; the hidden link is skipped, and a control
  // not listed is reported as a failure.
  for (const auto& c : ui_driver::Children(f.Handle())) {
    if (!c.visible) continue;
    const auto it = expected.find(c.hwnd);
    if (it == expected.end()) {
      ADD_FAILURE() << "no expected name for " << Narrow(c.className) << " \"" << Narrow(c.text) << "\"";
      continue;
    }
    const ui_driver::AccessibleInfo info = ui_driver::ReadAccessible(c.hwnd);
    ASSERT_TRUE(info.found) << Narrow(c.text);
    EXPECT_EQ(info.name, it->second.first);
    EXPECT_EQ(info.role, it->second.second) << Narrow(info.name);
  }
  EXPECT_NE(ui_driver::ReadAccessible(f.Allow.Handle()).state & STATE_SYSTEM_CHECKED, 0);
  // Decoration has no caption, so a reader is told it is invisible; the captioned shield is not.
  EXPECT_NE(ui_driver::ReadAccessible(f.Decoration.Handle()).state & STATE_SYSTEM_INVISIBLE, 0);
  EXPECT_EQ(ui_driver::ReadAccessible(f.Shield.Handle()).state & STATE_SYSTEM_INVISIBLE, 0);
  EXPECT_NE(ui_driver::ReadAccessible(f.Lists.Handle()).state & STATE_SYSTEM_FOCUSABLE, 0);
  EXPECT_EQ(ui_driver::ReadAccessible(f.Handle()).description, L"Velmora needs your permission to continue");
  // A reader that asks again hears what shows now.
  f.Publisher.SetText(L"Verified publisher: Acme");
  // With the caption emptied, the name falls back to the label's current text alone.
  f.Publisher.SetAccessibleCaption(L"");
  EXPECT_EQ(ui_driver::ReadAccessible(f.Publisher.Handle()).name, L"Verified publisher: Acme");
}

}  // namespace
}  // namespace velm::ui
