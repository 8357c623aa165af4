#pragma once
// TAlertForm: the permission alert. The user allows or denies what a program
// is about to do, once or always; the answer goes to the service.
#include <functional>
#include <string_view>

#include "client/alerts/AlertAnswers.h"
#include "client/alerts/AlertWindow.h"

namespace velm {

class TAlertForm final : public TAlertWindow {
 public:
  // send: hands one answer word to the service link.
  explicit TAlertForm(std::function<void(std::u16string_view)> send);

  ui::Label AlertDescriptionLabel;
  ui::Label Label4;
  // Tab order in the panel: Cancel, Continue, the allow box, the deny box.
  ui::Button CancelButton;
  ui::Button ContinueButton;
  ui::CheckBox AlwaysAllowCheckBox;
  ui::CheckBox AlwaysDenyCheckBox;

  void ContinueButtonClick();
  void CancelButtonClick();
  void AlwaysAllowCheckBoxClick();
  void AlwaysDenyCheckBoxClick();

 private:
  std::wstring ShownQuestion() const override;
  void Arrange() override;
  void Respond(PermissionButton button);
  std::function<void(std::u16string_view)> send_;
};

}  // namespace velm
