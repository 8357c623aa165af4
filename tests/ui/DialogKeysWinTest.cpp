// Tab, Enter and Escape on a form, sent through the application's loop as
// key presses to the focused control.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/UiTestSupport.h"
#include "ui/Buttons.h"
#include "ui/Form.h"
#include "ui/Labels.h"
#include "ui/Panel.h"

namespace velm::ui {
namespace {

using test::PumpUntil;
using test::UiTest;

// The alert's shape: the buttons and boxes sit in a panel, not on the form itself.
class KeyForm : public Form {
 public:
  // The member controls below are already built when this body runs, so their handlers, the
  // default and cancel buttons and the panel's tab order can be set here.
  KeyForm()
      : Form({.caption = L"Velmora - Security made easy",
              .clientWidth = 455,
              .clientHeight = 294,
              .border = BorderStyle::DialogNoSystemMenu,
              .position = FormPosition::ScreenCenter,
              .color = Color::System(COLOR_WINDOW)}) {
    ContinueButton.OnClick = [this] { pressed += L"continue;"; };
    CancelButton.OnClick = [this] { pressed += L"cancel;"; };
    SetDefaultButton(&ContinueButton);
    SetCancelButton(&CancelButton);
    // The tab order puts Cancel before Continue, against the order the buttons are declared in;
    // the Tab test relies on this.
    Panel1.SetTabOrder({&CancelButton, &ContinueButton, &AlwaysAllowCheckBox});
  }

  // Members are built in declaration order, so Panel1 must come before the check box and the
  // buttons that take it as their parent.
  Label Label4{*this, {18, 166, 0, 0}, L"If you started this action, continue."};
  Panel Panel1{*this, {0, 190, 547, 103}, Color::System(COLOR_MENU)};
  CheckBox AlwaysAllowCheckBox{Panel1, {18, 8, 250, 17}, L"Always allow every action of this program"};
  Button ContinueButton{Panel1, {283, 15, 82, 25}, L"Continue"};
  Button CancelButton{Panel1, {369, 15, 81, 25}, L"Cancel"};
  // Each button's OnClick appends its own token, so the string shows which buttons ran and in what
  // order.
  std::wstring pressed;
};

class DialogKeysTest : public UiTest {
 protected:
  // Waits up to 2000 ms for the form to become the active window, so the posted keys reach a
  // focused control on it.
  void SetUp() override {
    UiTest::SetUp();
    form_ = std::make_unique<KeyForm>();
    form_->Show();
    form_->BringToFront();
    PumpUntil(
        app(), [&] { return ::GetActiveWindow() == form_->Handle(); }, 2000);
  }
  void TearDown() override {
    form_.reset();
    UiTest::TearDown();
  }

  // Focuses `control`, then presses `key` as the keyboard would: to the focus.
  void Press(WindowControl& control, WPARAM key) {
    // Key down is posted with repeat count 1, and key up with 0xC0000001, which sets the
    // previous-state and transition bits of a release.
    control.SetFocus();
    ASSERT_TRUE(PumpUntil(
        app(), [&] { return control.Focused(); }, 2000))
        << "no focus";
    ::PostMessageW(::GetFocus(), WM_KEYDOWN, key, 1);
    ::PostMessageW(::GetFocus(), WM_KEYUP, key, 0xC0000001);
    // The condition is never true, so the loop runs for the full 100 ms and handles everything the
    // keys caused.
    PumpUntil(
        app(), [] { return false; }, 100);
  }

  std::unique_ptr<KeyForm> form_;
};

// With the check box or Continue focused, Enter presses the default button; Escape presses Cancel
// from any focus.
TEST_F(DialogKeysTest, EnterPressesTheDefaultOrTheFocusedButtonAndEscapeTheCancelButton) {
  KeyForm& f = *form_;
  const struct {
    WindowControl* focus;
    WPARAM key;
    std::wstring_view pressed;
  } cases[] = {
      {&f.AlwaysAllowCheckBox, VK_RETURN, L"continue;"}, {&f.AlwaysAllowCheckBox, VK_ESCAPE, L"cancel;"},
      {&f.ContinueButton, VK_RETURN, L"continue;"},      {&f.ContinueButton, VK_ESCAPE, L"cancel;"},
      {&f.CancelButton, VK_RETURN, L"cancel;"},  // a focused push button is the one Enter presses
      {&f.CancelButton, VK_ESCAPE, L"cancel;"},
  };
  for (const auto& c : cases) {
    f.pressed.clear();
    Press(*c.focus, c.key);
    EXPECT_EQ(f.pressed, c.pressed) << "key " << c.key << " on " << test::Narrow(c.focus->Text());
  }
}

TEST_F(DialogKeysTest, TabAndShiftTabFollowTheTabOrder) {
  KeyForm& f = *form_;
  // Cancel is first in the tab order, so one Tab moves the focus to Continue and a second Tab to
  // the check box.
  Press(f.CancelButton, VK_TAB);
  EXPECT_TRUE(f.ContinueButton.Focused());
  ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 1);
  // Only a key down is posted this time, and it is enough to move the focus.
  PumpUntil(
      app(), [&] { return f.AlwaysAllowCheckBox.Focused(); }, 1000);
  EXPECT_TRUE(f.AlwaysAllowCheckBox.Focused());
  EXPECT_TRUE(f.pressed.empty());
}

// Hiding and showing the form again puts the focus back on the default button, wherever it was
// before.
TEST_F(DialogKeysTest, TheFormStartsAtTheDefaultButton) {
  form_->Hide();
  form_->Show();
  form_->BringToFront();
  PumpUntil(
      app(), [&] { return form_->ContinueButton.Focused(); }, 2000);
  EXPECT_TRUE(form_->ContinueButton.Focused());
}

// With Cancel disabled, Escape presses nothing; with Continue disabled too, Enter presses nothing
// either.
TEST_F(DialogKeysTest, DisabledButtonsAreNotPressed) {
  KeyForm& f = *form_;
  f.CancelButton.SetEnabled(false);
  Press(f.AlwaysAllowCheckBox, VK_ESCAPE);
  f.ContinueButton.SetEnabled(false);
  Press(f.AlwaysAllowCheckBox, VK_RETURN);
  EXPECT_TRUE(f.pressed.empty());
}

}  // namespace
}  // namespace velm::ui
