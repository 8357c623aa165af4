/*
 * Builds and drives the settings window: five pages of status, update, allow-list, deny-list and
 * about controls over a config reached through config_. ShowOnPage fills the controls from the
 * file through FormShow before the window appears, keeping what it read in shown_. OK compares the
 * controls (Choice) with shown_, saves only those edits and sends kMsgSettingsUpdated through
 * send_. filled_ gates OK and adding to the lists, and HideWindow clears it, so every show reads
 * the file afresh. The two On/Off label pairs act as radio-button switches, whose look, tab stop
 * and accessible state ApplyPair derives from the pair's state and the hover.
 */
#include "client/settings/OptionsFormUnit.h"

#include <windows.h>

#include "client/database/DbSignatureFiles.h"
#include "client/settings/CryptedConfig.h"
#include "client/settings/OptionsLogo.h"
#include "shared/AppFolders.h"
#include "shared/DisplayText.h"
#include "shared/Logger.h"
#include "shared/PipeCommunicationConsts.h"
#include "shared/ProductSite.h"
#include "ui/Application.h"
#include "ui/Shell.h"

namespace velm {
namespace {

using ui::Bounds;
using ui::Color;
using ui::FontSpec;
using ui::FontStyle;

namespace texts {
constexpr std::wstring_view kCaption = L"Velmora Settings";
constexpr std::wstring_view kOk = L"&OK", kCancel = L"&Cancel", kHelp = L"&Help";
constexpr std::wstring_view kStatus = L"Status", kOnlineUpdates = L"Online Updates",
                            kAllowList = L"Allow List", kDenyList = L"Deny List", kAbout = L"About";
constexpr std::wstring_view kUserAccountTitle = L"Velmora User Account Protection:";
constexpr std::wstring_view kUserAccountText =
    L"The Velmora User Account Protection feature controls the behavior of applications and warns if some "
    L"application tries to modify critical settings or files of your system. This feature helps prevent "
    L"unauthorized access to your computer and minimizes the risk of system failure due to incorrect work of "
    L"third-party applications.";
constexpr std::wstring_view kAutoScanTitle = L"Automatic Anti-Malware Scanning:";
constexpr std::wstring_view kAutoScanText =
    L"If enabled, Velmora automatically scans every program that runs for viruses, trojans, spyware and "
    L"other types of malware using a large database of known malicious footprints and kills malicious "
    L"invaders on their way in. This database is regularly updated via the Internet. ";
constexpr std::wstring_view kAdjustUpdateOptions = L"Adjust update options ";
constexpr std::wstring_view kOn = L"On", kOff = L"Off", kBar = L"|";
constexpr std::wstring_view kLastUpdate = L"Last update:", kKnownThreats = L"Known threats:",
                            kDatabaseVersion = L"Database:";
constexpr std::wstring_view kUpdateNow = L"Update now";
constexpr std::wstring_view kOnlineUpdatesText =
    L"Velmora needs to update its database from time to time to ensure you have the most up to date "
    L"protection available.";
constexpr std::wstring_view kUpdateButton = L"&Update Now...";
constexpr std::wstring_view kRemind = L"Remind me to update the database every";
constexpr std::wstring_view kAllowListText =
    L"Velmora will automatically allow every action of applications listed here. Make sure that this list "
    L"contains only the applications you know and trust. No alerts will be shown for the applications from "
    L"this list.";
constexpr std::wstring_view kDenyListText =
    L"Velmora will automatically deny every action of applications listed here. No alerts will be shown for "
    L"the applications from this list. ";
constexpr std::wstring_view kAdd = L"&Add...", kDelete = L"&Delete";
constexpr std::wstring_view kProductName = L"Velmora", kVersion = L"Version 1.2";
constexpr std::wstring_view kAboutText = L"Velmora is a powerful proactive defense system.";
constexpr std::wstring_view kProductInformation = L"Product information", kSupport = L"Support";
constexpr std::wstring_view kOpenTitle = L"Select the application you want to add to the list";
constexpr std::wstring_view kOpenFilter = L"Executable files (*.exe)|*.exe|All files (*.*)|*.*";
constexpr std::wstring_view kHelpFile = L"Help\\Help.chm";
constexpr std::wstring_view kListFull =
    L"This program cannot be added: the settings file would grow past its limit of 4 MB. Delete entries you "
    L"no longer need from the lists, then add it again.";
}  // namespace texts

// A system colour, so label text follows the user's colour scheme rather than a fixed RGB value.
constexpr Color kWindowText = Color::System(COLOR_WINDOWTEXT);
constexpr Color kProductBlue = Color::FromRgb(0x3A, 0x5A, 0xAB);

// The client area is sized to the controls: the page control ends at 8 + 434 = 442, the buttons at
// 451 + 25 = 476, and the status bar at 488 + 19 = 507, which is the client height.
ui::FormOptions OptionsWindow() {
  FontSpec font = ui::DefaultFont();
  font.face = L"Tahoma";
  font.points = 8;
  return {.caption = std::wstring(texts::kCaption),
          .clientWidth = 400,
          .clientHeight = 507,
          .border = ui::BorderStyle::Single,
          .position = ui::FormPosition::ScreenCenter,
          .stayOnTop = true,
          .font = font};
}

// Every font other than the window's goes through here, so only size, style and colour vary; the
// colour defaults to the system window text.
FontSpec Segoe(int points, FontStyle style = FontStyle::Regular, Color color = kWindowText) {
  return {.face = L"Segoe UI", .points = points, .style = style, .color = color};
}

// The page area's width at 96 DPI, less the margins.
constexpr int kTextWidth = 352;

// The logo as a 32-bit bitmap.
ui::UniqueBitmap LogoBitmap() {
  // On failure the last error is logged and an empty bitmap is returned in place of the logo.
  const std::vector<uint32_t> logo = DrawOptionsLogo();
  uint32_t* pixels = nullptr;
  ui::UniqueBitmap bitmap = ui::CreateTopDownBitmap(nullptr, kLogoWidth, kLogoHeight, pixels);
  if (!bitmap || !pixels) {
    LogMessage(LastErrorText(), L"TOptionsForm.LogoBitmap");
    return nullptr;
  }
  // Opaque: the alpha byte set, so the picture is not drawn see-through.
  for (size_t i = 0; i < logo.size(); ++i) pixels[i] = logo[i] | 0xFF000000u;
  return bitmap;
}

// Shown as the alerts show names: a right-to-left override or a run of
// blanks cannot make one program's entry read as another's.
std::wstring ListItemText(const BWListEntry& entry) {
  // wchar_t and char16_t are both 16-bit units on Windows, so the unit-by-unit copies keep the
  // text as it was.
  const std::u16string shown = DisplayText(std::u16string(entry.Path.begin(), entry.Path.end()));
  return std::wstring(shown.begin(), shown.end());
}

}  // namespace

// Members are built in declaration order, so each parent (the form, the page control, the two
// status groups) must be declared before the controls that take it. Page indexes follow the order
// of the tab names, and ShowOnPage and AdjustUpdateOptionsLabelClick cast OptionsPage to an index,
// so that enum must list the pages the same way. RemindComboBox's item index is what FormShow sets
// from the stored value and what Choice returns as remindPeriod, so the items must stay in
// kRemindChoices order.
TOptionsForm::TOptionsForm(ConfigAccess config, SendHook send, std::function<void()> openUpdateWizard)
    : ui::Form(OptionsWindow()),
      OptionsPageControl(
          *this, {8, 8, 384, 434},
          {texts::kStatus, texts::kOnlineUpdates, texts::kAllowList, texts::kDenyList, texts::kAbout}),
      // Status
      StatusGroup1(OptionsPageControl.Page(0), {8, 4, 360, 124}),
      UserAccountTitleLabel(StatusGroup1, {10, 10, 0, 0}, texts::kUserAccountTitle),
      UserAccountOnLabel(StatusGroup1, {262, 10, 0, 0}, texts::kOn),
      UserAccountBarLabel(StatusGroup1, {286, 10, 0, 0}, texts::kBar),
      UserAccountOffLabel(StatusGroup1, {296, 10, 0, 0}, texts::kOff),
      UserAccountText(StatusGroup1, {10, 36, 340, 0}, texts::kUserAccountText),
      StatusGroup2(OptionsPageControl.Page(0), {8, 136, 360, 148}),
      AutoScanTitleLabel(StatusGroup2, {10, 10, 0, 0}, texts::kAutoScanTitle),
      AutoScanOnLabel(StatusGroup2, {262, 10, 0, 0}, texts::kOn),
      AutoScanBarLabel(StatusGroup2, {286, 10, 0, 0}, texts::kBar),
      AutoScanOffLabel(StatusGroup2, {296, 10, 0, 0}, texts::kOff),
      AutoScanText(StatusGroup2, {10, 36, 340, 0}, texts::kAutoScanText),
      AdjustUpdateOptionsLabel(StatusGroup2, {10, 122, 0, 0}, texts::kAdjustUpdateOptions),
      StatusLastUpdCaption(OptionsPageControl.Page(0), {18, 300, 0, 0}, texts::kLastUpdate),
      StatusLastUpdLabel(OptionsPageControl.Page(0), {112, 300, 0, 0}, L""),
      UpdateNowLabel(OptionsPageControl.Page(0), {290, 300, 0, 0}, texts::kUpdateNow),
      StatusDBItemsCaption(OptionsPageControl.Page(0), {18, 324, 0, 0}, texts::kKnownThreats),
      StatusDBItemsLabel(OptionsPageControl.Page(0), {112, 324, 0, 0}, L""),
      StatusDBVersionCaption(OptionsPageControl.Page(0), {18, 348, 0, 0}, texts::kDatabaseVersion),
      StatusDBVersionLabel(OptionsPageControl.Page(0), {112, 348, 0, 0}, L""),
      // Online Updates
      OnlineUpdatesText(OptionsPageControl.Page(1), {12, 12, kTextWidth, 0}, texts::kOnlineUpdatesText),
      OnlineLastUpdCaption(OptionsPageControl.Page(1), {12, 72, 0, 0}, texts::kLastUpdate),
      OnlineLastUpdLabel(OptionsPageControl.Page(1), {112, 72, 0, 0}, L""),
      OnlineDBItemsCaption(OptionsPageControl.Page(1), {12, 96, 0, 0}, texts::kKnownThreats),
      OnlineDBItemsLabel(OptionsPageControl.Page(1), {112, 96, 0, 0}, L""),
      OnlineDBVersionCaption(OptionsPageControl.Page(1), {12, 120, 0, 0}, texts::kDatabaseVersion),
      OnlineDBVersionLabel(OptionsPageControl.Page(1), {112, 120, 0, 0}, L""),
      UpdateButton(OptionsPageControl.Page(1), {12, 152, 105, 25}, texts::kUpdateButton),
      RemindCaption(OptionsPageControl.Page(1), {12, 200, 0, 0}, texts::kRemind),
      // The ten choices, in their stored order.
      RemindComboBox(
          OptionsPageControl.Page(1), {12, 224, 145, 21},
          {kRemindChoices[0], kRemindChoices[1], kRemindChoices[2], kRemindChoices[3], kRemindChoices[4],
           kRemindChoices[5], kRemindChoices[6], kRemindChoices[7], kRemindChoices[8], kRemindChoices[9]}),
      // Allow List
      AllowListText(OptionsPageControl.Page(2), {12, 12, kTextWidth, 0}, texts::kAllowListText),
      TrustedListBox(OptionsPageControl.Page(2), {12, 80, kTextWidth, 278}),
      AddAllowListButton(OptionsPageControl.Page(2), {208, 368, 75, 25}, texts::kAdd),
      DelAllowListButton(OptionsPageControl.Page(2), {289, 368, 75, 25}, texts::kDelete),
      // Deny List
      DenyListText(OptionsPageControl.Page(3), {12, 12, kTextWidth, 0}, texts::kDenyListText),
      NotTrustedListBox(OptionsPageControl.Page(3), {12, 80, kTextWidth, 278}),
      AddDenyListButton(OptionsPageControl.Page(3), {208, 368, 75, 25}, texts::kAdd),
      DelDenyListButton(OptionsPageControl.Page(3), {289, 368, 75, 25}, texts::kDelete),
      // About
      Image1(OptionsPageControl.Page(4), {12, 12, kLogoWidth, kLogoHeight}),
      ProductNameLabel(OptionsPageControl.Page(4), {160, 24, 0, 0}, texts::kProductName),
      VersionLabel(OptionsPageControl.Page(4), {160, 56, 0, 0}, texts::kVersion),
      AboutText(OptionsPageControl.Page(4), {12, 196, kTextWidth, 0}, texts::kAboutText),
      LinkLabel1(OptionsPageControl.Page(4), {160, 96, 0, 0}, kProductSite),
      LinkLabel2(OptionsPageControl.Page(4), {160, 120, 0, 0}, texts::kProductInformation),
      LinkLabel3(OptionsPageControl.Page(4), {160, 144, 0, 0}, texts::kSupport),
      OKButton(*this, {150, 451, 75, 25}, texts::kOk),
      CancelButton(*this, {233, 451, 75, 25}, texts::kCancel),
      HelpButton(*this, {316, 451, 75, 25}, texts::kHelp),
      StatusBar(*this, {0, 488, 400, 19}),
      OpenDialog(std::wstring(texts::kOpenTitle), std::wstring(texts::kOpenFilter)),
      config_(std::move(config)),
      send_(std::move(send)),
      openUpdateWizard_(std::move(openUpdateWizard)) {
  // Order matters: the ApplyPair calls in SetFonts run before ConnectHandlers marks the On/Off
  // labels focusable, so they set no tab stops; the ApplyPair calls at the end of ConnectHandlers
  // do.
  SetFonts();
  FinishLayout();
  ConnectHandlers();
}

// What the controls' places leave open: wrapping, the picture, list widths,
// the starting choice and the dialog buttons.
void TOptionsForm::FinishLayout() {
  // Only these long descriptions wrap, each within the width it was given.
  for (ui::Label* label :
       {&UserAccountText, &AutoScanText, &OnlineUpdatesText, &AllowListText, &DenyListText, &AboutText}) {
    label->SetWordWrap(true);
  }
  AboutText.SetAlignment(ui::TextAlign::Center);
  Image1.SetFit(ui::ImageFit::Stretch);
  Image1.SetBitmap(LogoBitmap());
  Image1.SetAccessibleCaption(L"Velmora logo");
  // Both lists take paths as long: they scroll as far.
  TrustedListBox.SetScrollWidth(800);
  NotTrustedListBox.SetScrollWidth(800);
  // A starting choice only: FormShow replaces it with the stored one every time the window is
  // shown.
  RemindComboBox.SetItemIndex(kInitialRemindChoice);
  SetDefaultButton(&OKButton);
  SetCancelButton(&CancelButton);
  SetActiveControl(&OKButton);
}

// Most texts in Segoe UI 9 pt, the descriptions in 8 pt, the rest (tabs,
// buttons, lists) in the window's Tahoma 8 pt.
void TOptionsForm::SetFonts() {
  // The On/Off labels are left out here because ApplyPair sets their fonts from the pair's state.
  for (ui::Label* label :
       {&UserAccountTitleLabel, &UserAccountBarLabel, &AutoScanTitleLabel, &AutoScanBarLabel,
        &StatusLastUpdCaption, &StatusLastUpdLabel, &StatusDBItemsCaption, &StatusDBItemsLabel,
        &OnlineUpdatesText, &OnlineLastUpdCaption, &OnlineLastUpdLabel, &OnlineDBItemsCaption,
        &OnlineDBItemsLabel, &StatusDBVersionCaption, &StatusDBVersionLabel, &OnlineDBVersionCaption,
        &OnlineDBVersionLabel, &RemindCaption, &VersionLabel, &AboutText}) {
    label->SetFont(Segoe(9));
  }
  for (ui::Label* label : {&UserAccountText, &AutoScanText, &AllowListText, &DenyListText})
    label->SetFont(Segoe(8));
  for (ui::LinkLabel* link :
       {&AdjustUpdateOptionsLabel, &UpdateNowLabel, &LinkLabel1, &LinkLabel2, &LinkLabel3}) {
    // ApplyPair uses the same kNormal and kHover link colours for the On/Off labels, so both kinds
    // of clickable text look alike.
    link->SetFont(Segoe(9, FontStyle::Regular, ui::LinkLabel::kNormal));
  }
  ProductNameLabel.SetFont(Segoe(12, FontStyle::Regular, kProductBlue));
  // The switch pairs: bold for the state in force, link colours for the other.
  ApplyPair(UserAccountPair());
  ApplyPair(AutoScanPair());
}

void TOptionsForm::ConnectHandlers() {
  // The handlers reach the shell, the file dialog and the message box only through OpenTarget,
  // ChooseFile and ShowMessage, so assigning other functions to these changes those actions.
  OpenTarget = [this](const std::wstring& target, int show) { ui::ShellOpen(Handle(), target, show); };
  ChooseFile = [this] { return OpenDialog.Execute(Handle()); };
  ShowMessage = [this](const std::wstring& text) {
    const ui::Application* app = ui::Application::Current();
    // Without a current application, the window's own caption titles the message.
    const std::wstring title = app ? app->Title() : std::wstring(texts::kCaption);
    ::MessageBoxW(Handle(), text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
  };
  OKButton.OnClick = [this] { OKButtonClick(); };
  CancelButton.OnClick = [this] { CancelButtonClick(); };
  HelpButton.OnClick = [this] { HelpButtonClick(); };
  UpdateNowLabel.OnClick = [this] { UpdateNowLabelClick(); };
  // The button and the link on the status page both open the update wizard.
  UpdateButton.OnClick = [this] { UpdateNowLabelClick(); };
  AdjustUpdateOptionsLabel.OnClick = [this] { AdjustUpdateOptionsLabelClick(); };
  LinkLabel1.OnClick = [this] { LinkLabel1Click(); };
  LinkLabel2.OnClick = [this] { LinkLabel2Click(); };
  LinkLabel3.OnClick = [this] { LinkLabel3Click(); };
  AddAllowListButton.OnClick = [this] { AddAllowListButtonClick(); };
  AddDenyListButton.OnClick = [this] { AddDenyListButtonClick(); };
  DelAllowListButton.OnClick = [this] { DelAllowListButtonClick(); };
  DelDenyListButton.OnClick = [this] { DelDenyListButtonClick(); };
  UserAccountOnLabel.OnClick = [this] { UserAccountOnLabelClick(); };
  UserAccountOffLabel.OnClick = [this] { UserAccountOffLabelClick(); };
  AutoScanOnLabel.OnClick = [this] { AutoScanOnLabelClick(); };
  AutoScanOffLabel.OnClick = [this] { AutoScanOffLabelClick(); };
  for (ui::Label* label : {&UserAccountOnLabel, &UserAccountOffLabel}) {
    // Entering and leaving both just reapply the pair, since ApplyPair reads each label's
    // Hovered() itself.
    label->OnMouseEnter = [this] { HoverPair(UserAccountPair()); };
    label->OnMouseLeave = [this] { HoverPair(UserAccountPair()); };
    // The arrow's direction is ignored: with two states, SwitchPairByKey always flips to the other
    // one.
    label->OnArrow = [this](int) { SwitchPairByKey(UserAccountPair()); };
  }
  for (ui::Label* label : {&AutoScanOnLabel, &AutoScanOffLabel}) {
    label->OnMouseEnter = [this] { HoverPair(AutoScanPair()); };
    label->OnMouseLeave = [this] { HoverPair(AutoScanPair()); };
    label->OnArrow = [this](int) { SwitchPairByKey(AutoScanPair()); };
  }
  // Each switch reads as a pair of radio buttons, each state named with its
  // feature ("Velmora User Account Protection: On"), so the two switches never
  // read alike: one tab stop (the state in force), the arrow keys change it.
  for (auto [label, title] : {std::pair{&UserAccountOnLabel, texts::kUserAccountTitle},
                              {&UserAccountOffLabel, texts::kUserAccountTitle},
                              {&AutoScanOnLabel, texts::kAutoScanTitle},
                              {&AutoScanOffLabel, texts::kAutoScanTitle}}) {
    label->SetFocusable(true);
    label->SetAccessibleRole(ui::AccessibleRole::RadioButton);
    // Drops the trailing colon, e.g. "Automatic Anti-Malware Scanning:" becomes "Automatic
    // Anti-Malware Scanning".
    title.remove_suffix(title.ends_with(L':') ? 1 : 0);
    label->SetAccessibleCaption(std::wstring(title));
  }
  // Values read behind their captions; lists and the drop-down by what they hold.
  for (auto [value, caption] : {std::pair{&StatusLastUpdLabel, L"Last update"}, {&OnlineLastUpdLabel, L"Last update"},
                                {&StatusDBItemsLabel, L"Known threats"}, {&OnlineDBItemsLabel, L"Known threats"},
                                {&StatusDBVersionLabel, L"Database"}, {&OnlineDBVersionLabel, L"Database"}})
    value->SetAccessibleCaption(caption);
  TrustedListBox.SetAccessibleCaption(L"Allow list");
  NotTrustedListBox.SetAccessibleCaption(L"Deny list");
  RemindComboBox.SetAccessibleCaption(L"Remind me to update the database every");
  // The bar between On and Off is drawing, not text.
  UserAccountBarLabel.SetAccessibleHidden(true);
  AutoScanBarLabel.SetAccessibleHidden(true);
  // Runs again now that the labels are focusable, so the state in force becomes the tab stop.
  ApplyPair(UserAccountPair());
  ApplyPair(AutoScanPair());
  // The close box hides the window; nothing is saved.
  OnClose = [this](ui::CloseAction& action) {
    // None keeps the form alive so that it can be shown again. HideWindow clears filled_, so the
    // next show refills every control from the file.
    action = ui::CloseAction::None;
    HideWindow();
  };
}

void TOptionsForm::ShowOnPage(OptionsPage page) {
  // The page switches even when the window is already open; in that case its contents, including
  // unsaved edits, stay as they are.
  OptionsPageControl.SetPageIndex(static_cast<int>(page));
  // Filled before it shows: a window that could not read the file would
  // show (and OK would save) lists it never read.
  if (!Visible()) {
    FormShow();
    Show();
  }
  BringToFront();
}

void TOptionsForm::FormShow() {
  // Cleared first, so if any step below throws, filled_ stays false and OK and the Add buttons do
  // nothing until a later show succeeds.
  filled_ = false;
  TCryptedConfig& config = config_();
  config.Reload();  // another process may have changed the file
  // The stored choice goes to the controls and is kept as shown_, the baseline that OK and
  // AddToList compare against.
  OptionsChoice shown = StoredChoice(config);
  TrustedListBox.Assign(shown.trusted, ListItemText);
  NotTrustedListBox.Assign(shown.notTrusted, ListItemText);
  RemindComboBox.SetItemIndex(shown.remindPeriod);

  // Both pages show the same three texts, each computed once.
  const std::wstring lastUpdate = LastUpdateText(config.LastUpdate(), config.Platform().regional.Formats());
  StatusLastUpdLabel.SetText(lastUpdate);
  OnlineLastUpdLabel.SetText(lastUpdate);
  const std::wstring items =
      KnownThreatsText(config.ReadInteger(kSectionCommon, kKeyItemsAtDB, kDefaultItemsAtDB));
  StatusDBItemsLabel.SetText(items);
  OnlineDBItemsLabel.SetText(items);
  // The version an update compares with: that of a signature that verifies.
  const std::wstring version =
      DatabaseVersionText(InstalledDatabaseVersion(DataFolder(), TrustedDatabaseKeys()));
  StatusDBVersionLabel.SetText(version);
  OnlineDBVersionLabel.SetText(version);

  // Set before ApplyPair, which styles each label from its pair's state.
  UserAccountProtectionOn = shown.userAccountProtectionOn;
  AutoScanOn = shown.autoScanOn;
  ApplyPair(UserAccountPair());
  ApplyPair(AutoScanPair());
  shown_ = std::move(shown);
  // Only now, with every control and shown_ set, may OK save.
  filled_ = true;
}

// What the controls hold now, for comparison with shown_ when saving or trying an addition.
OptionsChoice TOptionsForm::Choice() const {
  return {.userAccountProtectionOn = UserAccountProtectionOn,
          .autoScanOn = AutoScanOn,
          .trusted = TrustedListBox.Items(),
          .notTrusted = NotTrustedListBox.Items(),
          .remindPeriod = RemindComboBox.ItemIndex()};
}

void TOptionsForm::OKButtonClick() {
  // Never save what the window did not read.
  if (!filled_) return;
  // Only the user's changes, applied to the file as it is now. A failed save
  // ends here: the window stays open with the user's changes and the service
  // is not told.
  SaveOptions(config_(), shown_, Choice());
  // Hiding clears filled_, so a second OK cannot save again before the next show.
  HideWindow();
  // send_ may be empty, in which case nothing is sent.
  if (send_) send_(kMsgSettingsUpdated);
}

void TOptionsForm::CancelButtonClick() { HideWindow(); }

void TOptionsForm::HideWindow() {
  // Also reached from the close box and Cancel. Because filled_ is false, the next ShowOnPage
  // reads the file again.
  Hide();
  filled_ = false;
  if (ui::Application* app = ui::Application::Current()) app->HideTaskbarEntry();
}

void TOptionsForm::HelpButtonClick() {
  // Opens the help file, maximized, from the application folder through OpenTarget.
  OpenTarget(ApplicationFolder() + std::wstring(texts::kHelpFile), SW_SHOWMAXIMIZED);
}

void TOptionsForm::UpdateNowLabelClick() {
  if (openUpdateWizard_) openUpdateWizard_();
}

void TOptionsForm::AdjustUpdateOptionsLabelClick() {
  // Only switches the page; nothing is reloaded.
  OptionsPageControl.SetPageIndex(static_cast<int>(OptionsPage::OnlineUpdates));
}

void TOptionsForm::LinkLabel1Click() { OpenTarget(ProductPage(L"/"), SW_HIDE); }
void TOptionsForm::LinkLabel2Click() { OpenTarget(ProductPage(L"/what-is-velmora/"), SW_HIDE); }
void TOptionsForm::LinkLabel3Click() { OpenTarget(ProductPage(L"/support/"), SW_HIDE); }

// Adds a chosen program to one list in the window only; the file changes at OK. listBox and
// section must name the same list, because section only picks which list of the trial choice gets
// the entry.
void TOptionsForm::AddToList(BWListBox& listBox, std::wstring_view section) {
  // Refused before the window is filled, just as OK is.
  if (!filled_) return;
  const std::optional<std::wstring> file = ChooseFile();
  if (!file) return;
  TCryptedConfig& config = config_();
  std::optional<BWListEntry> entry = MakeBWListEntry(*file, config.Platform());
  if (!entry) return;  // a blank name, an empty or unreadable file
  // Kept in the window until OK. Refused here, with a reason, when OK could
  // not write it: the reader refuses a file past the limit.
  OptionsChoice now = Choice();
  (section == kTrustedSection ? now.trusted : now.notTrusted).push_back(*entry);
  // The trial is exactly what OK would apply now: the edits since the show plus the new entry.
  const OptionsEdits edits = EditsBetween(shown_, now);
  // Applies those edits in FileSizeWith's callback and compares the size it reports with
  // kMaxSettingsFileSize; on refusal the list box is left as it was.
  if (config.FileSizeWith([&](TCryptedConfig& copy) { ApplyOptionsEdits(copy, edits); }) >
      kMaxSettingsFileSize) {
    ShowMessage(std::wstring(texts::kListFull));
    return;
  }
  // The list box keeps the entry beside its shown text, so Choice returns the entries rather than
  // the display strings.
  const std::wstring text = ListItemText(*entry);
  listBox.Add(text, std::move(*entry));
}

void TOptionsForm::AddAllowListButtonClick() { AddToList(TrustedListBox, kTrustedSection); }
void TOptionsForm::AddDenyListButtonClick() { AddToList(NotTrustedListBox, kNotTrustedSection); }

void TOptionsForm::DeleteSelectedItem(BWListBox& listBox) {
  // The count is taken before the deletion, because SelectionAfterDelete receives the old count
  // together with the deleted index.
  const int count = listBox.Count();
  const int selected = listBox.ItemIndex();
  // Nothing happens with an empty list or no selection.
  if (count == 0 || selected < 0) return;
  listBox.Delete(selected);
  listBox.SetItemIndex(SelectionAfterDelete(count, selected));
}

void TOptionsForm::DelAllowListButtonClick() { DeleteSelectedItem(TrustedListBox); }
void TOptionsForm::DelDenyListButtonClick() { DeleteSelectedItem(NotTrustedListBox); }

void TOptionsForm::UserAccountOnLabelClick() { ClickPair(UserAccountPair(), true); }
void TOptionsForm::UserAccountOffLabelClick() { ClickPair(UserAccountPair(), false); }
void TOptionsForm::AutoScanOnLabelClick() { ClickPair(AutoScanPair(), true); }
void TOptionsForm::AutoScanOffLabelClick() { ClickPair(AutoScanPair(), false); }

void TOptionsForm::ClickPair(const Pair& pair, bool clickedOn) {
  // The new state is written back through pair, and then both labels are restyled.
  pair.state = PairStateAfterClick(pair.state, clickedOn);
  ApplyPair(pair);
}

void TOptionsForm::HoverPair(const Pair& pair) { ApplyPair(pair); }

void TOptionsForm::SwitchPairByKey(const Pair& pair) {
  // Two states: any arrow moves to the other one, and the focus with it.
  const bool wasFocused = pair.on.Focused() || pair.off.Focused();
  // Clicking the other state's label flips the state, so On becomes Off with either arrow key, and
  // Off becomes On.
  ClickPair(pair, !pair.state);
  // Focus moves to the label now in force only if the pair held focus before the switch.
  if (wasFocused) (pair.state ? pair.on : pair.off).SetFocus();
}

void TOptionsForm::ApplyPair(const Pair& pair) {
  for (ui::Label* label : {&pair.on, &pair.off}) {
    // Each label's look depends on the state, on whether it is the On label, and on whether the
    // mouse is over it.
    const PairLabelLook look = PairLook(pair.state, label == &pair.on, label->Hovered());
    FontSpec font = Segoe(9);
    font.style = (look.bold ? FontStyle::Bold : FontStyle::Regular) |
                 (look.underline ? FontStyle::Underline : FontStyle::Regular);
    font.color = look.color == PairTextColor::WindowText ? kWindowText
                 : look.color == PairTextColor::Link     ? ui::LinkLabel::kNormal
                                                         : ui::LinkLabel::kHover;
    // Skipped when the font is unchanged, so repeated hover calls set nothing.
    if (!(font == label->Font())) label->SetFont(font);
    label->SetCursor(look.handCursor ? IDC_HAND : nullptr);
    // Only the state in force is a tab stop, as in a group of radio buttons.
    const bool inForce = pair.state == (label == &pair.on);
    label->SetAccessibleChecked(inForce);
    // Focusable stays false until ConnectHandlers sets it, so calls made before that leave the tab
    // stops untouched.
    if (label->Focusable()) label->SetTabStop(inForce);
  }
}

}  // namespace velm
