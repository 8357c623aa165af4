#pragma once
// Push buttons and check boxes: the system's BUTTON class, themed by the
// version 6 common controls, with the click delivered as OnClick.
#include <functional>
#include <string_view>

#include "ui/Control.h"

namespace velm::ui {

class Button : public WindowControl {
 public:
  AccessibleRole KindRole() const override { return AccessibleRole::PushButton; }
  Button(Container& parent, const Bounds& bounds, std::wstring_view caption);

  // Runs OnClick, as a mouse click, Space, Enter on the default button or
  // Escape on the cancel button do.
  void Click();
  std::function<void()> OnClick;

  void Command(WORD code) override;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class Form;
  // The thick frame of the button that Enter presses.
  void SetDefaultLook(bool on);
};

class CheckBox : public WindowControl {
 public:
  AccessibleRole KindRole() const override { return AccessibleRole::CheckBox; }
  bool AccessibleCheckedNow() const override { return Checked(); }
  CheckBox(Container& parent, const Bounds& bounds, std::wstring_view caption);

  bool Checked() const;
  // Changes the mark without running OnClick.
  void SetChecked(bool checked);
  // Runs after the user changed the mark (mouse or Space).
  std::function<void()> OnClick;

  void Command(WORD code) override;
};

}  // namespace velm::ui
