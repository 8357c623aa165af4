#pragma once
// TRedAlertForm: the known-malware alert. The user stops the program or leaves
// it alone, once or for good; the answer goes to the service.
#include <functional>
#include <string_view>

#include "client/alerts/AlertViews.h"
#include "client/alerts/AlertWindow.h"

namespace velm {

class TRedAlertForm final : public TAlertWindow, public MalwareAlertView {
 public:
  TRedAlertForm(std::function<void(std::u16string_view)> send, TMessageLookup& lookup);

  // MalwareAlertView: what the dispatcher fills in.
  void SetFileName(std::u16string_view text) override;
  void SetThreatName(std::u16string_view text) override;
  void SetThreatType(std::u16string_view text) override;
  void SetTitle(std::u16string_view text) override;
  void SetPublisher(std::u16string_view text) override { SetClaimedPublisher(text); }
  void VerifyPublisher(std::u16string_view path) override { VerifyPublisherOf(path); }
  void UncheckNeverWarn() override;
  void DrawIcon(std::u16string_view path) override { ShowIconOf(path); }
  void ShowAlert() override { TAlertWindow::ShowAlert(); }

 private:
  void FormShow();
  void KillButtonClick();
  void DoNothingButtonClick();

  std::wstring ShownQuestion() const override;
  void Arrange() override;

  ui::Label Label4;
  ui::Label SpywareNameLabel;
  ui::Label Label1;
  ui::Label SpywareTypeLabel;
  // Tab order in the panel: Kill program, Do nothing, the check box.
  ui::Button KillButton;
  ui::Button DoNothingButton;
  ui::CheckBox NeverWarnCheckBox;
  std::function<void(std::u16string_view)> send_;
};

}  // namespace velm
