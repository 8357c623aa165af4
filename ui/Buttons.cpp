/*
 * Wraps the system BUTTON class as a push button and an auto check box, each made through
 * WindowControl with its own style. Both turn a BN_CLICKED code handed to Command into OnClick.
 * The push button also tells its owning form when it gains or loses focus, after the default
 * handling has run.
 */
#include "ui/Buttons.h"

#include "ui/Form.h"

namespace velm::ui {

Button::Button(Container& parent, const Bounds& bounds, std::wstring_view caption)
    : WindowControl(parent, bounds,
                    {.className = L"BUTTON", .ownClass = false, .style = BS_PUSHBUTTON | WS_TABSTOP},
                    caption) {}

void Button::Click() {
  if (OnClick) OnClick();
}

void Button::Command(WORD code) {
  if (code == BN_CLICKED) Click();
}

// Only the look changes: the style is swapped and, with TRUE, redrawn at once.
void Button::SetDefaultLook(bool on) {
  ::SendMessageW(Handle(), BM_SETSTYLE, on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

LRESULT Button::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The default handling runs first, so the button has focus before the form hears of it.
    case WM_SETFOCUS: {
      const LRESULT result = DefaultProc(message, wParam, lParam);
      OwnerForm().ButtonFocusChanged(this);
      return result;
    }
    case WM_KILLFOCUS: {
      // The look is dropped before the form is told that no button has focus.
      const LRESULT result = DefaultProc(message, wParam, lParam);
      SetDefaultLook(false);
      OwnerForm().ButtonFocusChanged(nullptr);
      return result;
    }
    default:
      return DefaultProc(message, wParam, lParam);
  }
}

CheckBox::CheckBox(Container& parent, const Bounds& bounds, std::wstring_view caption)
    : WindowControl(parent, bounds,
                    {.className = L"BUTTON", .ownClass = false, .style = BS_AUTOCHECKBOX | WS_TABSTOP},
                    caption) {}

// An indeterminate state also reads as unchecked.
bool CheckBox::Checked() const { return ::SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CheckBox::SetChecked(bool checked) {
  ::SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CheckBox::Command(WORD code) {
  if (code == BN_CLICKED && OnClick) OnClick();
}

}  // namespace velm::ui
