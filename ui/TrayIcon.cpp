#include "ui/TrayIcon.h"

#include <shellapi.h>
#include <windowsx.h>

#include "shared/Logger.h"
#include "ui/AppIcon.h"

namespace velm::ui {
namespace {

constexpr UINT kIconId = 1;
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMilliseconds = 1000;
constexpr int kRetries = 10;

void LogLastError(const wchar_t* where) {
  LogMessage(LastErrorText(), where);
}

}  // namespace

TrayIcon::TrayIcon(std::wstring hint) : TrayIcon(std::move(hint), LoadAppSmallIcon()) {}

TrayIcon::TrayIcon(std::wstring hint, UniqueIcon icon) : hint_(std::move(hint)), icon_(std::move(icon)) {
  // A hidden top-level window: message-only windows miss the "TaskbarCreated" broadcast.
  CreateOwn(L"VelmTrayIcon", 0,
            {.text = L"Velmora tray", .style = WS_POPUP, .x = 0, .y = 0, .width = 0, .height = 0});
  taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  // An elevated copy must still hear from a shell that restarts with fewer rights.
  if (taskbarCreated_) ::ChangeWindowMessageFilterEx(Handle(), taskbarCreated_, MSGFLT_ALLOW, nullptr);
  if (!TryAdd()) StartRetries();
}

TrayIcon::~TrayIcon() {
  Remove();
  DestroyHandle();
}

NOTIFYICONDATAW TrayIcon::Data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = Handle();
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_ ? icon_.get() : ::LoadIconW(nullptr, IDI_APPLICATION);
  hint_.substr(0, std::size(data.szTip) - 1).copy(data.szTip, std::size(data.szTip) - 1);
  return data;
}

bool TrayIcon::TryAdd() {
  NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
    LogLastError(L"TrayIcon.Add");
    added_ = false;
    return false;
  }
  added_ = true;
  ++addCount_;
  data.uVersion = NOTIFYICON_VERSION_4;
  version4_ = ::Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  if (!version4_) LogMessage(L"The shell refused version 4", L"TrayIcon.Add");
  return true;
}

void TrayIcon::Remove() noexcept {
  if (!added_) return;
  NOTIFYICONDATAW data = Data(0);
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  added_ = false;
}

void TrayIcon::StartRetries() {
  retriesLeft_ = kRetries;
  if (!::SetTimer(Handle(), kRetryTimer, kRetryMilliseconds, nullptr)) LogLastError(L"TrayIcon.StartRetries");
}

void TrayIcon::Modify(UINT flags) {
  if (!added_) return;
  NOTIFYICONDATAW data = Data(flags);
  if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) LogLastError(L"TrayIcon.Modify");
}

void TrayIcon::SetHint(std::wstring hint) {
  hint_ = std::move(hint);
  Modify(NIF_TIP | NIF_SHOWTIP);
}

void TrayIcon::SetIcon(UniqueIcon icon) {
  UniqueIcon old = std::move(icon_);
  icon_ = std::move(icon);
  Modify(NIF_ICON);  // the shell drops the old icon before we do
}

void TrayIcon::ShowMenu(POINT where) {
  if (menu_) menu_->Popup(Handle(), where);
}

void TrayIcon::DoubleClick() {
  if (OnDoubleClick) {
    OnDoubleClick();
  } else if (menu_) {
    menu_->ClickDefault();
  }
}

void TrayIcon::OnIconEvent(UINT event, WPARAM wParam) {
  switch (event) {
    case WM_CONTEXTMENU:  // version 4: the anchor point comes with the event
      ShowMenu({GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
      break;
    case WM_RBUTTONUP:  // older protocol: no anchor, use the cursor
      if (!version4_) {
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ShowMenu(cursor);
      }
      break;
    case WM_LBUTTONDBLCLK:
    case NIN_KEYSELECT:
      DoubleClick();
      break;
    case NIN_SELECT:
      if (OnSelect) OnSelect();
      break;
    default:
      break;
  }
}

LRESULT TrayIcon::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCallbackMessage) {
    // Version 4 puts the event in the low word; the old protocol sends it whole.
    OnIconEvent(version4_ ? LOWORD(lParam) : static_cast<UINT>(lParam), wParam);
    return 0;
  }
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    // A new shell knows nothing of the icon; an old one that broadcasts again
    // still has it, so it is removed first.
    Remove();
    if (!TryAdd()) StartRetries();
    return 0;
  }
  if (message == WM_TIMER && wParam == kRetryTimer) {
    if (TryAdd() || --retriesLeft_ <= 0) ::KillTimer(Handle(), kRetryTimer);
    return 0;
  }
  return DefaultProc(message, wParam, lParam);
}

}  // namespace velm::ui
