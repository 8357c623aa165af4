#pragma once
// TOptionsForm: the client's settings window. Five pages: the two protection
// switches, the database state and the update reminder, the allow and deny
// lists, and About. Made once at start-up and only shown and hidden; every
// showing reads the settings file afresh (a window that could not read it
// does not show), nothing is written before OK, and OK applies the user's
// own changes to the file read afresh in one write and tells the service
// (SETTINGS_UPDATED).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/settings/BWListsRoutines.h"
#include "client/settings/OptionsLogic.h"
#include "ui/Buttons.h"
#include "ui/ComboBox.h"
#include "ui/FileDialog.h"
#include "ui/Form.h"
#include "ui/Graphics.h"
#include "ui/GroupBox.h"
#include "ui/Labels.h"
#include "ui/ListBox.h"
#include "ui/PageControl.h"
#include "ui/StatusBar.h"

namespace velm {

class TCryptedConfig;

enum class OptionsPage { Status, OnlineUpdates, AllowList, DenyList, About };

using BWListBox = ui::DataListBox<BWListEntry>;

class TOptionsForm final : public ui::Form {
 public:
  // The settings store, reached at each use: one that could not be opened at
  // start is opened again then.
  using ConfigAccess = std::function<TCryptedConfig&()>;
  // Hands one word to the service link.
  using SendHook = std::function<void(std::u16string_view)>;

  TOptionsForm(ConfigAccess config, SendHook send, std::function<void()> openUpdateWizard);

  // Shows the window on `page`: a hidden window is filled afresh (FormShow)
  // first, and stays hidden when that fails (the error passes on); a window
  // already shown only switches its page (no reload).
  void ShowOnPage(OptionsPage page);
  OptionsPage Page() const { return static_cast<OptionsPage>(OptionsPageControl.PageIndex()); }

  // What the window holds now, and what it showed when it was filled.
  OptionsChoice Choice() const;
  const OptionsChoice& Shown() const { return shown_; }
  // The window was filled from the settings file since it was last hidden.
  bool Filled() const { return filled_; }

  // Opens a file or address with the shell (target, show command); tests record instead.
  std::function<void(const std::wstring&, int)> OpenTarget;
  // The file the user picks for a list: OpenDialog by default.
  std::function<std::optional<std::wstring>()> ChooseFile;
  // Tells the user why something was refused: a message box by default.
  std::function<void(const std::wstring&)> ShowMessage;

 private:
  struct Pair {
    ui::Label& on;
    ui::Label& off;
    bool& state;
  };

  // The constructor's three steps after placing the controls.
  void FinishLayout();
  void SetFonts();
  void ConnectHandlers();

  void FormShow();
  void OKButtonClick();
  void CancelButtonClick();
  void HelpButtonClick();
  void UpdateNowLabelClick();
  void AdjustUpdateOptionsLabelClick();
  void LinkLabel1Click();
  void LinkLabel2Click();
  void LinkLabel3Click();
  void AddAllowListButtonClick();
  void AddDenyListButtonClick();
  void DelAllowListButtonClick();
  void DelDenyListButtonClick();
  void UserAccountOnLabelClick();
  void UserAccountOffLabelClick();
  void AutoScanOnLabelClick();
  void AutoScanOffLabelClick();
  // Removes the selected item and selects the one in its place (or the new last one).
  static void DeleteSelectedItem(BWListBox& listBox);

  void ApplyPair(const Pair& pair);
  void ClickPair(const Pair& pair, bool clickedOn);
  void HoverPair(const Pair& pair);
  void SwitchPairByKey(const Pair& pair);
  void AddToList(BWListBox& listBox, std::wstring_view section);
  void HideWindow();
  Pair UserAccountPair() { return {UserAccountOnLabel, UserAccountOffLabel, UserAccountProtectionOn}; }
  Pair AutoScanPair() { return {AutoScanOnLabel, AutoScanOffLabel, AutoScanOn}; }

  bool UserAccountProtectionOn = true;
  bool AutoScanOn = true;

  ui::PageControl OptionsPageControl;
  // "Status"
  ui::GroupBox StatusGroup1;
  ui::Label UserAccountTitleLabel, UserAccountOnLabel, UserAccountBarLabel, UserAccountOffLabel,
      UserAccountText;
  ui::GroupBox StatusGroup2;
  ui::Label AutoScanTitleLabel, AutoScanOnLabel, AutoScanBarLabel, AutoScanOffLabel, AutoScanText;
  ui::LinkLabel AdjustUpdateOptionsLabel;
  ui::Label StatusLastUpdCaption, StatusLastUpdLabel;
  ui::LinkLabel UpdateNowLabel;
  ui::Label StatusDBItemsCaption, StatusDBItemsLabel;
  ui::Label StatusDBVersionCaption, StatusDBVersionLabel;
  // "Online Updates"
  ui::Label OnlineUpdatesText, OnlineLastUpdCaption, OnlineLastUpdLabel, OnlineDBItemsCaption,
      OnlineDBItemsLabel, OnlineDBVersionCaption, OnlineDBVersionLabel;
  ui::Button UpdateButton;
  ui::Label RemindCaption;
  ui::ComboBox RemindComboBox;
  // "Allow List"
  ui::Label AllowListText;
  BWListBox TrustedListBox;
  ui::Button AddAllowListButton, DelAllowListButton;
  // "Deny List"
  ui::Label DenyListText;
  BWListBox NotTrustedListBox;
  ui::Button AddDenyListButton, DelDenyListButton;
  // "About"
  ui::Image Image1;
  ui::Label ProductNameLabel, VersionLabel, AboutText;
  ui::LinkLabel LinkLabel1, LinkLabel2, LinkLabel3;

  ui::Button OKButton, CancelButton, HelpButton;
  ui::StatusBar StatusBar;
  ui::OpenDialog OpenDialog;

  ConfigAccess config_;
  OptionsChoice shown_;
  bool filled_ = false;
  SendHook send_;
  std::function<void()> openUpdateWizard_;
};

}  // namespace velm
