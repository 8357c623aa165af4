/*
 * Keeps menu items as separately allocated MenuItem objects, so the references Add returns stay
 * valid while the vector grows, and builds a fresh system popup menu from them each time Popup
 * runs. Command ids are the item index plus one, so a zero from TrackPopupMenuEx means nothing was
 * chosen and ClickCommand can map an id back to its item.
 */
#include "ui/Menu.h"

#include "shared/Logger.h"

namespace velm::ui {

MenuItem& PopupMenu::Add(std::wstring caption, std::function<void()> onClick) {
  auto item = std::make_unique<MenuItem>();
  item->caption = std::move(caption);
  item->onClick = std::move(onClick);
  items_.push_back(std::move(item));
  return *items_.back();
}

MenuItem& PopupMenu::AddSeparator() {
  // A separator is an item with an empty caption and no onClick, marked by the flag.
  MenuItem& item = Add(L"");
  item.separator = true;
  return item;
}

MenuItem* PopupMenu::DefaultItem() noexcept {
  for (auto& item : items_) {
    // The first item marked default wins, and separators never count even when marked.
    if (item->isDefault && !item->separator) return item.get();
  }
  return nullptr;
}

UniqueMenu PopupMenu::Build() const {
  UniqueMenu menu(::CreatePopupMenu());
  if (!menu) {
    LogMessage(LastErrorText(), L"PopupMenu.Build");
    return menu;
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const MenuItem& item = *items_[i];
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    // Ids start at 1 because 0 is the value TrackPopupMenuEx returns when no item is chosen.
    info.wID = static_cast<UINT>(i + 1);
    info.fType = item.separator ? MFT_SEPARATOR : MFT_STRING;
    info.fState = (item.checked ? MFS_CHECKED : 0u) | (item.isDefault ? MFS_DEFAULT : 0u) |
                  (item.enabled ? 0u : MFS_DISABLED);
    // dwTypeData takes a non-const pointer, so a local copy of the caption is passed; it lives
    // until InsertMenuItemW has copied the string.
    std::wstring caption = item.caption;
    info.dwTypeData = caption.data();
    // Separators are inserted without a string.
    if (item.separator) info.fMask &= ~static_cast<UINT>(MIIM_STRING);
    ::InsertMenuItemW(menu.get(), static_cast<UINT>(i), TRUE, &info);
  }
  return menu;
}

bool PopupMenu::Popup(HWND owner, POINT where) {
  if (OnPopup) OnPopup();
  const UniqueMenu menu = Build();
  if (!menu) return false;
  ::SetForegroundWindow(owner);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND to the owner,
  // and TPM_NONOTIFY keeps the menu's notification messages from the owner.
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
  flags |= ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const auto command =
      static_cast<UINT>(::TrackPopupMenuEx(menu.get(), flags, where.x, where.y, owner, nullptr));
  // Lets the owner leave the foreground properly once the menu is gone.
  ::PostMessageW(owner, WM_NULL, 0, 0);
  return command != 0 && ClickCommand(command);
}

bool PopupMenu::ClickCommand(UINT command) {
  if (command == 0 || command > items_.size()) return false;
  MenuItem& item = *items_[command - 1];
  // Separators and disabled items are refused here too, for ids that come from outside Popup.
  if (item.separator || !item.enabled) return false;
  if (item.onClick) item.onClick();
  return true;
}

bool PopupMenu::ClickDefault() {
  MenuItem* item = DefaultItem();
  if (!item || !item->enabled) return false;
  if (item->onClick) item->onClick();
  return true;
}

}  // namespace velm::ui
