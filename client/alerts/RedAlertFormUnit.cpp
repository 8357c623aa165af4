#include "client/alerts/RedAlertFormUnit.h"

#include <algorithm>

#include "client/alerts/AlertAnswers.h"
#include "client/alerts/AlertControls.h"
#include "shared/Utf16Text.h"

namespace velm {
namespace {

constexpr AlertLayout kLayout{
    .bandFrom = ui::Color::FromRgb(123, 1, 1),
    .bandTo = ui::Color::FromRgb(170, 19, 19),
    .heading = L"Velmora identified malicious activity",
    .icon = {34, 72, 32, 32},
    .title = {96, 57, 351, 0},
    .publisher = {96, 78, 351, 0},
    .fileName = {96, 99, 351, 37},
    .link = {18, 43, 0, 0},
    .closeButton = true,
    .footerPoints = 8,
};

}  // namespace

TRedAlertForm::TRedAlertForm(std::function<void(std::u16string_view)> send, TMessageLookup& lookup)
    : TAlertWindow(kLayout, lookup),
      Label4(*this, {18, 142, 0, 0}, L"Name from database of malicious programs:"),
      SpywareNameLabel(*this, {251, 142, 0, 0}, L""),
      Label1(*this, {18, 161, 0, 0}, L"Level of danger:"),
      SpywareTypeLabel(*this, {251, 160, 0, 0}, L""),
      KillButton(Panel1, {283, 15, 82, 25}, L"&Kill program"),
      DoNothingButton(Panel1, {369, 15, 81, 25}, L"&Do nothing"),
      NeverWarnCheckBox(Panel1, {18, 15, 262, 17}, L"&Never warn about this program again"),
      send_(std::move(send)) {
  CheckControlId(SpywareNameLabel, alert_controls::kThreatName);
  CheckControlId(SpywareTypeLabel, alert_controls::kThreatType);
  SetDefaultButton(&KillButton);
  // No cancel button: Escape is what people press to get a window out of the
  // way, and here the button it would press leaves a known-malicious program
  // running. "Do nothing" stays by mouse, Tab and its access key.
  SetActiveControl(&KillButton);
  // Tab goes as the panel reads: the box, the buttons, then the link.
  Panel1.SetTabOrder({&NeverWarnCheckBox, &KillButton, &DoNothingButton, &ManageListsLink});
  SpywareNameLabel.SetAccessibleCaption(L"Name from database of malicious programs");
  SpywareTypeLabel.SetAccessibleCaption(L"Level of danger");
  OnShow = [this] { FormShow(); };
  SpywareNameLabel.SetWordWrap(true);
  SpywareNameLabel.SetElideMiddle(true);
  SpywareTypeLabel.SetElideMiddle(true);
  Arrange();
  KillButton.OnClick = [this] { KillButtonClick(); };
  DoNothingButton.OnClick = [this] { DoNothingButtonClick(); };
}

void TRedAlertForm::Arrange() {
  // A value starts after its caption even where a wider font makes the
  // caption reach the usual column, and ends inside the window. A long threat
  // name takes a second line (the danger row moves down for it); beyond two
  // lines it shows shortened in the middle.
  constexpr int kColumn = 251, kGap = 6, kMargin = 8, kWidth = 455, kRowGap = 3;
  const auto column = [&](const ui::Label& caption) {
    return std::max(kColumn, DesignRight(caption) + kGap);
  };
  const int nameLeft = column(Label4);
  const int nameWidth = std::max(1, kWidth - kMargin - nameLeft);
  const int lineHeight = DesignBottom(Label4) - Label4.DesignBounds().top;
  SpywareNameLabel.SetAutoSize(true);
  SpywareNameLabel.SetBounds({nameLeft, 142, nameWidth, 0});
  if (DesignBottom(SpywareNameLabel) - 142 > 2 * lineHeight) {
    SpywareNameLabel.SetAutoSize(false);
    SpywareNameLabel.SetBounds({nameLeft, 142, nameWidth, 2 * lineHeight});
  }
  const int shift = std::max(0, DesignBottom(SpywareNameLabel) + kRowGap - 160);
  Label1.SetBounds({18, 161 + shift, 0, 0});
  const int typeLeft = column(Label1);
  SpywareTypeLabel.SetBounds({typeLeft, 160 + shift, std::max(1, kWidth - kMargin - typeLeft), 0});
}

void TRedAlertForm::SetFileName(std::u16string_view t) { FileNameLabel.SetText(AsWide(t)); }
void TRedAlertForm::SetThreatName(std::u16string_view t) { SpywareNameLabel.SetText(AsWide(t)); }
void TRedAlertForm::SetThreatType(std::u16string_view t) { SpywareTypeLabel.SetText(AsWide(t)); }
void TRedAlertForm::SetTitle(std::u16string_view t) { AppTitleLabel.SetText(AsWide(t)); }
void TRedAlertForm::UncheckNeverWarn() { NeverWarnCheckBox.SetChecked(false); }

void TRedAlertForm::FormShow() { NeverWarnCheckBox.SetChecked(false); }

std::wstring TRedAlertForm::ShownQuestion() const {
  return TAlertWindow::ShownQuestion() + L'\0' + SpywareNameLabel.Text() + L'\0' + SpywareTypeLabel.Text();
}

void TRedAlertForm::KillButtonClick() {
  Answer([this] {
    send_(MalwareAnswer(MalwareButton::Kill, NeverWarnCheckBox.Checked()).word);
    CloseAlert();
  });
}

void TRedAlertForm::DoNothingButtonClick() {
  Answer([this] {
    const AlertAnswer answer = MalwareAnswer(MalwareButton::DoNothing, NeverWarnCheckBox.Checked());
    if (answer.warning != AlertWarning::None && !Confirm(answer.warning)) return;
    send_(answer.word);
    CloseAlert();
  });
}

}  // namespace velm
