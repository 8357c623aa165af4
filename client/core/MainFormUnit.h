#pragma once
// TMainForm: the client's hidden main window. It guards against a second
// instance, starts the driver and service links, opens the settings store,
// carries the tray icon, and dispatches the service's messages to the alerts.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/alerts/FileLookup.h"
#include "client/core/ServiceDispatch.h"
#include "shared/WinHandle.h"
#include "ui/Form.h"
#include "ui/Menu.h"
#include "ui/TrayIcon.h"

namespace velm {

class TAlertForm;
class TRedAlertForm;
class TUpdateForm;

class TMainForm final : public ui::Form, private DispatchTarget {
 public:
  static constexpr wchar_t kMutexName[] = L"VelmClient {C7702D88-5C23-4BD4-A559-0595D821C7AD}";

  TMainForm();

  // The alert windows, created after this one (program entry).
  void SetAlerts(TAlertForm* alert, TRedAlertForm* redAlert);
  // The update wizard, created after this one when the settings store is open.
  void SetUpdateForm(TUpdateForm* updateForm) { updateForm_ = updateForm; }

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
  // DispatchTarget: the dispatcher's view of the two alert windows.
  void Log(std::u16string_view text) override;
  void SetAlertDescription(std::u16string_view text) override;
  void SetAlertFileName(std::u16string_view text) override;
  void SetAlertTitle(std::u16string_view text) override;
  void SetAlertPublisher(std::u16string_view text) override;
  void UncheckAlertBoxes() override;
  void ShowAlert() override;
  void SetRedFileName(std::u16string_view text) override;
  void SetRedThreatName(std::u16string_view text) override;
  void SetRedThreatType(std::u16string_view text) override;
  void SetRedTitle(std::u16string_view text) override;
  void SetRedPublisher(std::u16string_view text) override;
  void UncheckNeverWarn() override;
  void ShowRedAlert() override;
  void DrawAlertIcon(std::u16string_view path) override;
  void DrawRedIcon(std::u16string_view path) override;
  void ReadIdentity(std::u16string_view path, ExeIdentity& identity) override;
  void ConfigureDriver() override;

  void Exit1Click();
  void OnlineUpdateMenuItemClick();
  void ShowListsPage();
  // The current message's lookup of `path`, made on first use; nullptr when
  // it gave nothing.
  FileLookup* LookUp(std::u16string_view path);

  struct MessageLookup {
    std::u16string path;
    std::optional<FileLookup> found;
  };
  std::optional<MessageLookup> lookup_;

  UniqueHandle instanceMutex_;
  bool secondInstance_ = false;
  TAlertForm* alertForm_ = nullptr;
  TRedAlertForm* redAlertForm_ = nullptr;
  TUpdateForm* updateForm_ = nullptr;
};

}  // namespace velm
