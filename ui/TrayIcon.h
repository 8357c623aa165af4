#pragma once
// The notification-area icon: hint, icon, popup menu on right click, the
// menu's default item on double click. Uses the version 4 protocol, comes back
// when the taskbar is re-created ("TaskbarCreated"), and retries a first add
// that fails while the shell is still starting.
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "ui/Handles.h"
#include "ui/Menu.h"
#include "ui/Window.h"

namespace velm::ui {

class TrayIcon : public Window {
 public:
  // The message the shell sends this window about the icon.
  static constexpr UINT kCallbackMessage = WM_APP + 1;

  // The program's own icon at the notification-area size.
  explicit TrayIcon(std::wstring hint = L"Velmora");
  TrayIcon(std::wstring hint, UniqueIcon icon);
  ~TrayIcon() override;

  void SetPopupMenu(PopupMenu* menu) noexcept { menu_ = menu; }
  PopupMenu* Menu() const noexcept { return menu_; }
  void SetHint(std::wstring hint);
  void SetIcon(UniqueIcon icon);

  bool Added() const noexcept { return added_; }
  bool UsesVersion4() const noexcept { return version4_; }
  int AddCount() const noexcept { return addCount_; }  // successful adds, first one included

  // Runs on a double click (and on Enter/Space on the icon); default: the menu's default item.
  std::function<void()> OnDoubleClick;
  // Runs on a single click.
  std::function<void()> OnSelect;

  // Opens the popup menu at `where` (screen pixels).
  void ShowMenu(POINT where);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  NOTIFYICONDATAW Data(UINT flags) const;
  bool TryAdd();
  void Remove() noexcept;
  void StartRetries();
  void Modify(UINT flags);
  void OnIconEvent(UINT event, WPARAM wParam);
  void DoubleClick();

  std::wstring hint_;
  UniqueIcon icon_;
  PopupMenu* menu_ = nullptr;
  UINT taskbarCreated_ = 0;
  bool added_ = false;
  bool version4_ = false;
  int addCount_ = 0;
  int retriesLeft_ = 0;
};

}  // namespace velm::ui
