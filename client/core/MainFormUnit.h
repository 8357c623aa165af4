#pragma once
// TMainForm: the client's hidden main window. It guards against a second
// instance, starts the driver and service links, opens the settings store,
// carries the tray icon, and dispatches the service's messages to the alerts.
#include <functional>
#include <memory>
#include <string_view>

#include "client/alerts/AlertViews.h"
#include "client/alerts/MessageLookup.h"
#include "client/core/ProtectionSwitches.h"
#include "client/core/ServiceDispatch.h"
#include "shared/WinHandle.h"
#include "ui/Form.h"
#include "ui/Menu.h"
#include "ui/TrayIcon.h"

namespace velm {

class TAlertForm;
class TCryptedConfig;
class TOptionsForm;
enum class OptionsPage;
class TRedAlertForm;
class TUpdateForm;

// What the main form's handlers use of the rest of the client, handed in by
// the program's start-up.
struct TMainFormServices {
  std::function<TCryptedConfig&()> config;        // the settings store
  std::function<void(std::u16string_view)> send;  // one word to the service
  std::function<void()> configureDriver;          // registrations + configuration block
  std::function<void()> clientExit;               // tells the driver the client ends
};

class TMainForm final : public ui::Form, private DispatchHost {
 public:
  static constexpr wchar_t kMutexName[] = L"VelmClient {C7702D88-5C23-4BD4-A559-0595D821C7AD}";

  // lookup: the message's file lookup, shared with the alert windows.
  TMainForm(TMainFormServices services, TMessageLookup& lookup);

  // The alert windows, created after this one (program entry).
  void SetAlerts(TAlertForm* alert, TRedAlertForm* redAlert);
  // The update wizard, created after this one when the settings store is open.
  void SetUpdateForm(TUpdateForm* updateForm) { updateForm_ = updateForm; }
  // The options window, likewise; the tray menu and the alerts' lists link open it.
  void SetOptionsForm(TOptionsForm* optionsForm) { optionsForm_ = optionsForm; }

  // Called by the program entry once every window exists: from here on the
  // service's messages reach the dispatcher (those that came earlier waited).
  void StartupFinished();

  // True when another client runs in this logon session: this one only ends.
  bool SecondInstance() const { return secondInstance_; }

  // Runs on the main thread for every message of the service.
  void GetServerResponse(std::u16string_view text);

  void FormCreate();
  void FormClose(ui::CloseAction& action);

  ui::PopupMenu TrayPopupMenu;
  std::unique_ptr<ui::TrayIcon> TrayIcon;

 private:
  // DispatchHost: log, program identity, driver configuration.
  void Log(std::u16string_view text) override;
  void ExpectIdentity(std::u16string_view path) override;
  void ReadIdentity(std::u16string_view path, ExeIdentity& identity) override;
  void ConfigureDriver() override;

  // The tray menu and its handlers.
  void BuildTrayMenu();
  void TrayPopupMenuPopup();
  void ProtectionOnOffMenuItemClick();
  void AutoScanMenuItemClick();
  void FlipSwitch(ProtectionSwitch which, const ui::MenuItem& item);
  void OptionsMenuItemClick();
  void AboutMenuItemClick();
  void OnlineUpdateMenuItemClick();
  void WebsiteMenuItemClick();
  void Help1Click();
  void ExitMenuItemClick();
  // The alerts' "Manage lists" link.
  void ShowListsPage();
  void ShowOptions(OptionsPage page);

  ui::MenuItem* ProtectionOnOffMenuItem = nullptr;
  ui::MenuItem* AutoScanMenuItem = nullptr;

  TMainFormServices services_;
  TMessageLookup& lookup_;
  UniqueHandle instanceMutex_;
  bool secondInstance_ = false;
  PermissionAlertView* alert_ = nullptr;
  MalwareAlertView* malwareAlert_ = nullptr;
  TUpdateForm* updateForm_ = nullptr;
  TOptionsForm* optionsForm_ = nullptr;
};

}  // namespace velm
