#include "client/core/MainFormUnit.h"

#include <windows.h>

#include "shared/PipeCommunicationConsts.h"
#include "client/core/InstanceCheck.h"
#include "client/settings/CryptedConfig.h"
#include "client/settings/OptionsFormUnit.h"
#include "shared/AppFolders.h"
#include "shared/Logger.h"
#include "shared/ProductSite.h"
#include "shared/Utf16Text.h"
#include "ui/Application.h"
#include "ui/ErrorReport.h"

namespace velm {
namespace {

constexpr wchar_t kDispatchWhere[] = L"TMainForm.GetServerResponse";

}  // namespace

TMainForm::TMainForm(TMainFormServices services, TMessageLookup& lookup)
    : ui::Form({.caption = kMainFormCaption}), services_(std::move(services)), lookup_(lookup) {
  OnClose = [this](ui::CloseAction& action) { FormClose(action); };
  FormCreate();
}

// The main form's share of start-up: the tray icon, and nothing on screen or
// in the taskbar. The program entry has claimed the single instance and
// started the links before, and opens the store after.
void TMainForm::FormCreate() {
  BuildTrayMenu();
  TrayIcon = std::make_unique<ui::TrayIcon>(L"Velmora");
  TrayIcon->SetPopupMenu(&TrayPopupMenu);
  auto& app = *ui::Application::Current();
  app.SetShowMainForm(false);
  app.HideTaskbarEntry();
}

LRESULT TMainForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A client starting in this session asks whether we run: the id is the answer.
  if (message == InstanceQueryMessage()) return static_cast<LRESULT>(::GetCurrentProcessId());
  return ui::Form::HandleMessage(message, wParam, lParam);
}

void TMainForm::SetViews(TMainFormViews views) {
  alert_ = &views.alert;
  malwareAlert_ = &views.malwareAlert;
}

void TMainForm::FormClose(ui::CloseAction&) { services_.clientExit(); }

void TMainForm::BuildTrayMenu() {
  // A double click on the icon runs the default item.
  TrayPopupMenu.Add(L"&Options", [this] { OptionsMenuItemClick(); }).isDefault = true;
  TrayPopupMenu.AddSeparator();
  ProtectionOnOffMenuItem = &TrayPopupMenu.Add(SwitchCaption(ProtectionSwitch::UserAccount, 1).data(),
                                               [this] { ProtectionOnOffMenuItemClick(); });
  AutoScanMenuItem = &TrayPopupMenu.Add(SwitchCaption(ProtectionSwitch::AutoScan, 1).data(),
                                        [this] { AutoScanMenuItemClick(); });
  TrayPopupMenu.Add(L"&Online Update...", [this] { OnlineUpdateMenuItemClick(); });
  TrayPopupMenu.Add(L"&Website", [this] { WebsiteMenuItemClick(); });
  TrayPopupMenu.Add(L"&Help", [this] { Help1Click(); });
  TrayPopupMenu.Add(L"A&bout\u2026", [this] { AboutMenuItemClick(); });
  TrayPopupMenu.AddSeparator();
  TrayPopupMenu.Add(L"&Exit", [this] { ExitMenuItemClick(); });
  TrayPopupMenu.OnPopup = [this] { TrayPopupMenuPopup(); };
}

void TMainForm::TrayPopupMenuPopup() {
  // The menu must open even when the settings cannot be read (Exit and
  // Options must stay reachable): the switches then show their defaults and a
  // click reports the store's error.
  int32_t alerts = kDefaultAlerts, redAlerts = kDefaultRedAlerts;
  try {
    TCryptedConfig& config = services_.config();
    config.Reload();  // the service may have changed the file since
    alerts = config.ReadInteger(kSwitchSection, SwitchKey(ProtectionSwitch::UserAccount), kDefaultAlerts);
    redAlerts = config.ReadInteger(kSwitchSection, SwitchKey(ProtectionSwitch::AutoScan), kDefaultRedAlerts);
  } catch (...) {
    LogMessage(L"Settings unreadable, the switches show their defaults: " +
                   ui::ExceptionMessage(std::current_exception()),
               L"TMainForm.TrayPopupMenuPopup");
  }
  ProtectionOnOffMenuItem->caption = SwitchCaption(ProtectionSwitch::UserAccount, alerts);
  AutoScanMenuItem->caption = SwitchCaption(ProtectionSwitch::AutoScan, redAlerts);
}

void TMainForm::FlipSwitch(ProtectionSwitch which, const ui::MenuItem& item) {
  if (const auto value = SwitchValueFor(which, item.caption)) {
    // Only the switch, on the file as it is now: what the service put there
    // meanwhile (a program it keeps on a list) stays.
    services_.config().Amend(
        [&](TCryptedConfig& fresh) { fresh.SetInteger(kSwitchSection, SwitchKey(which), *value); });
  }
  services_.send(kMsgSettingsUpdated);
}

void TMainForm::ProtectionOnOffMenuItemClick() {
  FlipSwitch(ProtectionSwitch::UserAccount, *ProtectionOnOffMenuItem);
}
void TMainForm::AutoScanMenuItemClick() { FlipSwitch(ProtectionSwitch::AutoScan, *AutoScanMenuItem); }

void TMainForm::OptionsMenuItemClick() { services_.showOptions(OptionsPage::Status); }
void TMainForm::AboutMenuItemClick() { services_.showOptions(OptionsPage::About); }
void TMainForm::ShowListsPage() { services_.showOptions(OptionsPage::AllowList); }

void TMainForm::OnlineUpdateMenuItemClick() { services_.showUpdate(); }

void TMainForm::WebsiteMenuItemClick() {
  services_.open(ui::Application::Current()->Handle(), ProductPage(L"/"), SW_HIDE);
}

void TMainForm::Help1Click() {
  services_.open(Handle(), ApplicationFolder() + L"Help\\Help.chm", SW_SHOWMAXIMIZED);
}

void TMainForm::ExitMenuItemClick() {
  services_.clientExit();
  ui::Application::Current()->Terminate();
}

void TMainForm::GetServerResponse(std::u16string_view text) {
  if (!alert_ || !malwareAlert_) {
    // Not reached: the program entry hands messages over only after SetViews.
    LogMessage(L"Message arrived before the alerts exist; dropped", kDispatchWhere);
    return;
  }
  lookup_.Forget();  // each message looks its file up afresh
  velm::GetServerResponse(text, {*this, *alert_, *malwareAlert_});
}

void TMainForm::Log(std::u16string_view text) { LogMessage(AsWide(text), kDispatchWhere); }

// The file is read on its worker while the dispatcher fills the window.
void TMainForm::ExpectIdentity(std::u16string_view path) { lookup_.Begin(path); }

// The version block comes from the message's one lookup, which the alert's
// icon used too; a file that cannot be read in time leaves the fallbacks.
void TMainForm::ReadIdentity(std::u16string_view path, ExeIdentity& identity) {
  const FileLookup* found = lookup_.Find(path);
  if (found && found->infoRead) {
    identity.Description = AsUtf16(found->info.Description);
    identity.CompanyName = AsUtf16(found->info.CompanyName);
  }
}

void TMainForm::ConfigureDriver() { services_.configureDriver(); }

}  // namespace velm
