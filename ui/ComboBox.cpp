/*
 * Wraps a drop-down list whose window height covers the closed box plus the dropped list, and
 * turns the system's selection-change notification into OnChange.
 */
#include "ui/ComboBox.h"

#include <windowsx.h>

#include <algorithm>

namespace velm::ui {

ComboBox::ComboBox(Container& parent, const Bounds& bounds, std::initializer_list<std::wstring_view> items,
                   int dropCount)
    : WindowControl(
          parent, bounds,
          {.className = L"COMBOBOX", .ownClass = false, .style = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
          L""),
      dropCount_(dropCount) {
  for (const std::wstring_view item : items) {
    // The view need not end in a null, so each item is copied into a string before it is added.
    const std::wstring copy(item);
    ComboBox_AddString(Handle(), copy.c_str());
  }
  // The base constructor created the window with the closed box's height only; Relayout now runs
  // AdjustPixelRect to add the list.
  Relayout();
}

int ComboBox::Count() const { return ComboBox_GetCount(Handle()); }

std::wstring ComboBox::ItemText(int index) const {
  const int length = ComboBox_GetLBTextLen(Handle(), index);
  if (length < 0) return {};
  // One extra character for the terminator the control writes; a failed copy (negative result)
  // leaves an empty string.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ComboBox_GetLBText(Handle(), index, text.data());
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

int ComboBox::ItemIndex() const { return ComboBox_GetCurSel(Handle()); }

// An index at or past Count() clears the selection instead of selecting nothing valid.
void ComboBox::SetItemIndex(int index) { ComboBox_SetCurSel(Handle(), index < Count() ? index : -1); }

void ComboBox::Command(WORD code) {
  if (code == CBN_SELCHANGE && OnChange) OnChange();
}

void ComboBox::AdjustPixelRect(RECT& rect) {
  // The window's height is the closed box plus the dropped list; the box
  // itself takes the height its font needs.
  if (!Handle()) return;
  const auto item = static_cast<int>(::SendMessageW(Handle(), CB_GETITEMHEIGHT, 0, 0));
  // With dropCount 10 and an item height of 16 this adds 10 * 16 + 2 = 162 pixels; both factors
  // are held at 1 or more.
  rect.bottom += std::max(1, dropCount_) * std::max(item, 1) + 2;
}

}  // namespace velm::ui
