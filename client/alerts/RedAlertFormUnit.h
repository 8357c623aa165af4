#pragma once
// TRedAlertForm: the known-malware alert. The user stops the program or leaves
// it alone, once or for good; the answer goes to the service.
#include <functional>
#include <string_view>

#include "client/alerts/AlertWindow.h"

namespace velm {

class TRedAlertForm final : public TAlertWindow {
 public:
  explicit TRedAlertForm(std::function<void(std::u16string_view)> send);

  ui::Label Label4;
  ui::Label SpywareNameLabel;
  ui::Label Label1;
  ui::Label SpywareTypeLabel;
  // Tab order in the panel: Kill program, Do nothing, the check box.
  ui::Button KillButton;
  ui::Button DoNothingButton;
  ui::CheckBox NeverWarnCheckBox;

  void FormShow();
  void KillButtonClick();
  void DoNothingButtonClick();

 private:
  std::wstring ShownQuestion() const override;
  void Arrange() override;
  std::function<void(std::u16string_view)> send_;
};

}  // namespace velm
