/*
 * Builds the permission alert: a description label, two boxes and Continue and Cancel buttons on
 * top of TAlertWindow's layout. Each button click goes through Answer into Respond, which gets the
 * word from PermissionAnswer and shows the warning box when one is needed. A declined warning
 * stops there; otherwise Respond passes the word to send_ and closes the alert. The two boxes
 * exclude each other, and Arrange moves the program's rows down when the description wraps onto a
 * second line.
 */
#include "client/alerts/AlertFormUnit.h"

#include <algorithm>
#include <string>

#include "client/alerts/AlertControls.h"
#include "shared/Logger.h"
#include "shared/Utf16Text.h"

namespace velm {
namespace {

constexpr AlertLayout kLayout{
    .bandFrom = ui::Color::FromRgb(2, 82, 135),
    .bandTo = ui::Color::FromRgb(28, 120, 135),
    .heading = L"Velmora needs your permission to continue",
    .icon = {34, 96, 32, 32},
    .title = {96, 81, 344, 0},
    .publisher = {96, 102, 344, 0},
    .fileName = {96, 123, 344, 37},
    .link = {16, 50, 0, 0},
    .closeButton = false,
    .footerPoints = 9,
};

ui::FontSpec NinePoint() {
  ui::FontSpec font = ui::DefaultFont();
  font.points = 9;
  return font;
}

}  // namespace

TAlertForm::TAlertForm(std::function<void(std::u16string_view)> send, TMessageLookup& lookup)
    : TAlertWindow(kLayout, lookup),
      AlertDescriptionLabel(*this, {8, 54, 455 - 2 * 8, 0}, L""),
      Label4(*this, {18, 166, 0, 0}, L"If you started this action, continue."),
      CancelButton(Panel1, {369, 15, 81, 25}, L"Ca&ncel"),
      ContinueButton(Panel1, {283, 15, 82, 25}, L"&Continue"),
      AlwaysAllowCheckBox(Panel1, {18, 8, 262, 17}, L"Always &allow every action of this program"),
      AlwaysDenyCheckBox(Panel1, {18, 27, 262, 17}, L"Always &deny every action of this program"),
      send_(std::move(send)) {
  // Checks the label against kDescription, the id by which other programs read the description.
  CheckControlId(AlertDescriptionLabel, alert_controls::kDescription);
  AlertDescriptionLabel.SetFont(NinePoint());
  // A description longer than the window wraps inside it.
  AlertDescriptionLabel.SetWordWrap(true);
  Label4.SetFont(NinePoint());
  SetDefaultButton(&ContinueButton);
  SetCancelButton(&CancelButton);
  SetActiveControl(&ContinueButton);
  // Tab goes as the panel reads: the boxes, the buttons, then the link.
  Panel1.SetTabOrder({&AlwaysAllowCheckBox, &AlwaysDenyCheckBox, &ContinueButton, &CancelButton, &ManageListsLink});
  ContinueButton.OnClick = [this] { ContinueButtonClick(); };
  CancelButton.OnClick = [this] { CancelButtonClick(); };
  AlwaysAllowCheckBox.OnClick = [this] { AlwaysAllowCheckBoxClick(); };
  AlwaysDenyCheckBox.OnClick = [this] { AlwaysDenyCheckBoxClick(); };
}

void TAlertForm::SetDescription(std::u16string_view t) { AlertDescriptionLabel.SetText(AsWide(t)); }
void TAlertForm::SetFileName(std::u16string_view t) { FileNameLabel.SetText(AsWide(t)); }
void TAlertForm::SetTitle(std::u16string_view t) { AppTitleLabel.SetText(AsWide(t)); }

void TAlertForm::UncheckBoxes() {
  AlwaysAllowCheckBox.SetChecked(false);
  AlwaysDenyCheckBox.SetChecked(false);
}

void TAlertForm::ContinueButtonClick() {
  Answer([this] {
    LogMessage(L"At", L"TAlertForm.ContinueButtonClick");
    Respond(PermissionButton::Continue);
  });
}

void TAlertForm::CancelButtonClick() {
  Answer([this] {
    LogMessage(L"At", L"TAlertForm.CancelButtonClick");
    Respond(PermissionButton::Cancel);
  });
}

void TAlertForm::Arrange() {
  // A description of two lines pushes the program's rows down by what its
  // second line needs; Label4 below them has room for it.
  constexpr int kGap = 3;
  // Example: a description whose design bottom is 100 gives shift = max(0, 100 + 3 - 81) = 22, so
  // the title moves from 81 to 103. A description ending above 78 gives 0.
  const int shift = std::max(0, DesignBottom(AlertDescriptionLabel) + kGap - kLayout.title.top);
  const auto moved = [shift](ui::Bounds b) {
    b.top += shift;
    return b;
  };
  IconImage.SetBounds(moved(kLayout.icon));
  AppTitleLabel.SetBounds(moved(kLayout.title));
  PublsiherLabel.SetBounds(moved(kLayout.publisher));
  ui::Bounds fileName = moved(kLayout.fileName);
  // Keeps the file name from running past Label4's top. With a shift of 22 it starts at 145, and
  // Label4 at 166 leaves it 21 of its 37.
  fileName.height = std::min(fileName.height, Label4.DesignBounds().top - fileName.top);
  FileNameLabel.SetBounds(fileName);
}

std::wstring TAlertForm::ShownQuestion() const {
  // The question is the base window's text and the description, with a NUL between them.
  return TAlertWindow::ShownQuestion() + L'\0' + AlertDescriptionLabel.Text();
}

void TAlertForm::Respond(PermissionButton button) {
  const AlertAnswer answer =
      PermissionAnswer(button, AlwaysAllowCheckBox.Checked(), AlwaysDenyCheckBox.Checked());
  // A declined warning returns here without sending anything and without closing the alert.
  if (answer.warning != AlertWarning::None && !Confirm(answer.warning)) return;
  send_(answer.word);
  CloseAlert();
}

void TAlertForm::AlwaysAllowCheckBoxClick() {
  // Checking one box clears the other, so clicks alone never leave both set; unchecking a box
  // leaves the other box as it is.
  if (AlwaysAllowCheckBox.Checked()) AlwaysDenyCheckBox.SetChecked(false);
}

void TAlertForm::AlwaysDenyCheckBoxClick() {
  if (AlwaysDenyCheckBox.Checked()) AlwaysAllowCheckBox.SetChecked(false);
}

}  // namespace velm
