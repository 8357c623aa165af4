#pragma once
// A popup menu described by items; the system menu is built afresh each time
// it opens, so captions and marks set in OnPopup show at once.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Handles.h"

namespace velm::ui {

struct MenuItem {
  std::wstring caption;  // "&" marks the accelerator letter
  bool checked = false;
  bool isDefault = false;  // shown in bold; what a double click on the tray icon runs
  bool enabled = true;
  bool separator = false;
  std::function<void()> onClick;
};

class PopupMenu {
 public:
  // Items keep their address for the life of the menu.
  MenuItem& Add(std::wstring caption, std::function<void()> onClick = {});
  MenuItem& AddSeparator();
  std::size_t Count() const noexcept { return items_.size(); }
  MenuItem& Item(std::size_t index) { return *items_.at(index); }
  MenuItem* DefaultItem() noexcept;

  // Runs every time before the menu opens.
  std::function<void()> OnPopup;

  // Opens the menu at `where` (screen pixels) for `owner`, which is brought to
  // the foreground first so a click elsewhere closes the menu, and runs the
  // chosen item's onClick; false when nothing was chosen.
  bool Popup(HWND owner, POINT where);
  // Runs the default item's onClick; false when there is none or it is disabled.
  bool ClickDefault();
  // Runs the item of a command id of Build(); false for unknown or disabled ones.
  bool ClickCommand(UINT command);

  // The system menu as the items stand now; item i has the command id i + 1.
  UniqueMenu Build() const;

 private:
  std::vector<std::unique_ptr<MenuItem>> items_;
};

}  // namespace velm::ui
