#pragma once
// TMainForm: the client's hidden main window. It carries the tray icon and its
// menu and dispatches the service's messages to the alerts. It owns no link,
// store or window of the rest of the client: the program entry makes those
// and hands them in as services and views.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/alerts/AlertViews.h"
#include "client/alerts/MessageLookup.h"
#include "client/core/ProtectionSwitches.h"
#include "client/core/ServiceDispatch.h"
#include "ui/Form.h"
#include "ui/Menu.h"
#include "ui/TrayIcon.h"

namespace velm {

class TCryptedConfig;
enum class OptionsPage;

// What the main form uses of the rest of the client, handed in by the
// program's start-up (tests hand in fakes).
struct TMainFormServices {
  std::function<TCryptedConfig&()> config;        // the settings store
  std::function<void(std::u16string_view)> send;  // one word to the service
  std::function<void()> configureDriver;          // registrations + configuration block
  std::function<void()> clientExit;               // tells the driver the client ends
  std::function<void(OptionsPage)> showOptions;   // the options window on a page
  std::function<void()> showUpdate;               // the update wizard
  // Opens a page or file with the shell (the website, the help file).
  std::function<void(HWND owner, const std::wstring& target, int showCommand)> open;
};

// The windows the service's messages go to.
struct TMainFormViews {
  PermissionAlertView& alert;
  MalwareAlertView& malwareAlert;
};

class TMainForm final : public ui::Form, private DispatchHost {
 public:
  // lookup: the message's file lookup, shared with the alert windows. The
  // tray icon is up once the constructor returns.
  TMainForm(TMainFormServices services, TMessageLookup& lookup);

  // The alert windows, made after the tray icon so that it shows at once;
  // until they are here no message is handed to this form (program entry).
  void SetViews(TMainFormViews views);

  // Runs on the main thread for every message of the service.
  void GetServerResponse(std::u16string_view text);

  void FormCreate();
  void FormClose(ui::CloseAction& action);

  // The alerts' "Manage lists" link.
  void ShowListsPage();

  ui::PopupMenu TrayPopupMenu;
  std::unique_ptr<ui::TrayIcon> TrayIcon;

 private:
  // Answers a starting client's InstanceQueryMessage with this process's id.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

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

  ui::MenuItem* ProtectionOnOffMenuItem = nullptr;
  ui::MenuItem* AutoScanMenuItem = nullptr;

  TMainFormServices services_;
  TMessageLookup& lookup_;
  PermissionAlertView* alert_ = nullptr;
  MalwareAlertView* malwareAlert_ = nullptr;
};

}  // namespace velm
