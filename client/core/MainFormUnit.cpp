#include "client/core/MainFormUnit.h"

#include <windows.h>

#include "client/alerts/AlertFormUnit.h"
#include "client/alerts/ExeExtendedInfo.h"
#include "client/alerts/FileLookup.h"
#include "client/alerts/RedAlertFormUnit.h"
#include "client/core/ServerCommunication.h"
#include "client/database/UpdateFormUnit.h"
#include "client/driver/DriverCommunication.h"
#include "client/driver/ProcessRegistration.h"
#include "client/settings/CryptedConfig.h"
#include "shared/AppFolders.h"
#include "shared/Logger.h"
#include "shared/Utf16Text.h"
#include "ui/Application.h"

namespace velm {
namespace {

constexpr wchar_t kDispatchWhere[] = L"TMainForm.GetServerResponse";

// Creates the single-instance mutex; false when it existed already. A mutex
// that another process created with a security descriptor that keeps us out
// exists too. Any other failure is logged and the client runs unguarded.
bool ClaimInstanceMutex(const wchar_t* name, UniqueHandle& mutex) {
  mutex.reset(::CreateMutexExW(nullptr, name, CREATE_MUTEX_INITIAL_OWNER, SYNCHRONIZE));
  const DWORD error = ::GetLastError();
  if (mutex) return error != ERROR_ALREADY_EXISTS;
  if (error == ERROR_ACCESS_DENIED) return false;
  LogMessage(L"CreateMutexExW failed " + ErrorText(static_cast<int32_t>(error)), L"TMainForm.FormCreate");
  return true;
}

}  // namespace

TMainForm::TMainForm() : ui::Form({.caption = L"Velm Client"}) {
  OnClose = [this](ui::CloseAction& action) { FormClose(action); };
  try {
    FormCreate();
  } catch (...) {
    // A settings file that cannot be opened: reported, and the client runs on.
    ui::ReportException(std::current_exception());
  }
}

void TMainForm::FormCreate() {
  auto& app = *ui::Application::Current();
  // Another client in this logon session holds the mutex: end without
  // touching the pipe, the driver or the settings file. Creating and checking
  // are one step, so two clients started at once cannot both pass.
  if (!ClaimInstanceMutex(kMutexName, instanceMutex_)) {  // kept until the process ends
    secondInstance_ = true;
    app.Terminate();
    return;
  }

  TrayPopupMenu.Add(L"&Online Update...", [this] { OnlineUpdateMenuItemClick(); });
  TrayPopupMenu.Add(L"E&xit", [this] { Exit1Click(); });
  TrayIcon = std::make_unique<ui::TrayIcon>(L"Velmora");
  TrayIcon->SetPopupMenu(&TrayPopupMenu);

  StartDriverCommunication();
  // The link connects now; its messages wait until start-up has finished.
  StartServerCommunication(nullptr);
  app.SetShowMainForm(false);
  app.HideTaskbarEntry();
  // A file that cannot be opened now (a lock held at logon) leaves the
  // defaults in place; the store is opened again when it is next used.
  OpenConfig(DataFolder() + L"settings.dat");
}

void TMainForm::StartupFinished() {
  if (secondInstance_) return;
  StartServerCommunication([this](std::u16string_view text) { GetServerResponse(text); });
}

void TMainForm::FormClose(ui::CloseAction&) { SendClientExit(); }

void TMainForm::Exit1Click() {
  SendClientExit();
  ui::Application::Current()->Terminate();
}

void TMainForm::OnlineUpdateMenuItemClick() {
  if (updateForm_) updateForm_->ShowWizard();
}

void TMainForm::SetAlerts(TAlertForm* alert, TRedAlertForm* redAlert) {
  alertForm_ = alert;
  redAlertForm_ = redAlert;
  alertForm_->OnManageLists = [this] { ShowListsPage(); };
  redAlertForm_->OnManageLists = [this] { ShowListsPage(); };
}

void TMainForm::ShowListsPage() {
  // The options window, on its allow-list page, opens here once it exists;
  // until then the link only leaves a trace in the log.
  LogMessage(L"Manage lists requested", L"TMainForm.ShowListsPage");
}

void TMainForm::GetServerResponse(std::u16string_view text) {
  if (!alertForm_ || !redAlertForm_) {
    // Not reached: messages are handed over only after StartupFinished.
    LogMessage(L"Message arrived before the alerts exist; dropped", kDispatchWhere);
    return;
  }
  lookup_.reset();  // each message looks its file up afresh
  velm::GetServerResponse(text, *this);
}

FileLookup* TMainForm::LookUp(std::u16string_view path) {
  if (!lookup_ || lookup_->path != path) lookup_ = MessageLookup{std::u16string(path), LookUpFile(AsWide(path))};
  return lookup_->found ? &*lookup_->found : nullptr;
}

void TMainForm::Log(std::u16string_view text) { LogMessage(AsWide(text), kDispatchWhere); }

void TMainForm::SetAlertDescription(std::u16string_view t) {
  alertForm_->AlertDescriptionLabel.SetText(AsWide(t));
}
void TMainForm::SetAlertFileName(std::u16string_view t) {
  alertForm_->FileNameLabel.SetText(AsWide(t));
}
void TMainForm::SetAlertTitle(std::u16string_view t) { alertForm_->AppTitleLabel.SetText(AsWide(t)); }
void TMainForm::SetAlertPublisher(std::u16string_view t) {
  alertForm_->PublsiherLabel.SetText(AsWide(t));
}
void TMainForm::UncheckAlertBoxes() {
  alertForm_->AlwaysAllowCheckBox.SetChecked(false);
  alertForm_->AlwaysDenyCheckBox.SetChecked(false);
}
void TMainForm::ShowAlert() { alertForm_->ShowAlert(); }

void TMainForm::SetRedFileName(std::u16string_view t) {
  redAlertForm_->FileNameLabel.SetText(AsWide(t));
}
void TMainForm::SetRedThreatName(std::u16string_view t) {
  redAlertForm_->SpywareNameLabel.SetText(AsWide(t));
}
void TMainForm::SetRedThreatType(std::u16string_view t) {
  redAlertForm_->SpywareTypeLabel.SetText(AsWide(t));
}
void TMainForm::SetRedTitle(std::u16string_view t) { redAlertForm_->AppTitleLabel.SetText(AsWide(t)); }
void TMainForm::SetRedPublisher(std::u16string_view t) {
  redAlertForm_->PublsiherLabel.SetText(AsWide(t));
}
void TMainForm::UncheckNeverWarn() { redAlertForm_->NeverWarnCheckBox.SetChecked(false); }
void TMainForm::ShowRedAlert() { redAlertForm_->ShowAlert(); }

// Icon and version block come from one lookup per message, off the main
// thread (see LookUpFile); a path that cannot be looked up in time leaves the
// icon white and the description to the fallbacks.
void TMainForm::DrawAlertIcon(std::u16string_view path) {
  alertForm_->ClearIcon();
  if (FileLookup* found = LookUp(path)) alertForm_->DrawFileIcon(std::move(found->icon));
}

void TMainForm::DrawRedIcon(std::u16string_view path) {
  redAlertForm_->ClearIcon();
  if (FileLookup* found = LookUp(path)) redAlertForm_->DrawFileIcon(std::move(found->icon));
}

void TMainForm::ReadIdentity(std::u16string_view path, ExeIdentity& identity) {
  const FileLookup* found = LookUp(path);
  if (found && found->infoRead) {
    identity.Description = AsUtf16(found->info.Description);
    identity.CompanyName = AsUtf16(found->info.CompanyName);
  }
}

void TMainForm::ConfigureDriver() { SendConfigurationSequence(); }

}  // namespace velm
