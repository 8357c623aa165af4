#pragma once
// TAlertForm: the permission alert. The user allows or denies what a program
// is about to do, once or always; the answer goes to the service.
#include <functional>
#include <string_view>

#include "client/alerts/AlertAnswers.h"
#include "client/alerts/AlertViews.h"
#include "client/alerts/AlertWindow.h"

namespace velm {

class TAlertForm final : public TAlertWindow, public PermissionAlertView {
 public:
  // send: hands one answer word to the service link. lookup: the message's
  // file lookup, where the icon comes from.
  TAlertForm(std::function<void(std::u16string_view)> send, TMessageLookup& lookup);

  // PermissionAlertView: what the dispatcher fills in.
  void SetDescription(std::u16string_view text) override;
  void SetFileName(std::u16string_view text) override;
  void SetTitle(std::u16string_view text) override;
  void SetPublisher(std::u16string_view text) override { SetClaimedPublisher(text); }
  void VerifyPublisher(std::u16string_view path) override { VerifyPublisherOf(path); }
  void UncheckBoxes() override;
  void DrawIcon(std::u16string_view path) override { ShowIconOf(path); }
  void ShowAlert() override { TAlertWindow::ShowAlert(); }

 private:
  void ContinueButtonClick();
  void CancelButtonClick();
  void AlwaysAllowCheckBoxClick();
  void AlwaysDenyCheckBoxClick();

  std::wstring ShownQuestion() const override;
  void Arrange() override;
  void Respond(PermissionButton button);

  ui::Label AlertDescriptionLabel;
  ui::Label Label4;
  // Tab order in the panel: Cancel, Continue, the allow box, the deny box.
  ui::Button CancelButton;
  ui::Button ContinueButton;
  ui::CheckBox AlwaysAllowCheckBox;
  ui::CheckBox AlwaysDenyCheckBox;
  std::function<void(std::u16string_view)> send_;
};

}  // namespace velm
