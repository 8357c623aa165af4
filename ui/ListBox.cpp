/*
 * Wraps the system LISTBOX window: the item texts live in the control itself and are read and
 * changed through the windowsx message macros on Handle(). The sideways scroll range is stored at
 * 96 DPI in scrollWidth_ and rescaled to the current DPI both when it is set and on every
 * Relayout, so a DPI change keeps the same range. Selection changes reach OnChange through Command
 * when the code is LBN_SELCHANGE.
 */
#include "ui/ListBox.h"

#include <windowsx.h>

#include "ui/Geometry.h"

namespace velm::ui {

ListBox::ListBox(Container& parent, const Bounds& bounds)
    : WindowControl(parent, bounds,
                    {.className = L"LISTBOX",
                     .ownClass = false,
                     .style = LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
                     .exStyle = WS_EX_CLIENTEDGE},
                    L"") {}

int ListBox::Count() const { return ListBox_GetCount(Handle()); }

std::wstring ListBox::ItemText(int index) const {
  // A negative length, as for an index out of range, gives an empty string.
  const int length = ListBox_GetTextLen(Handle(), index);
  if (length < 0) return {};
  // One character more than the length, for the terminating null the list box writes.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ListBox_GetText(Handle(), index, text.data());
  // The copied count leaves out the null; a failed copy leaves the string empty.
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

int ListBox::ItemIndex() const { return ListBox_GetCurSel(Handle()); }

// An index at or past Count() becomes -1, which clears the selection.
void ListBox::SetItemIndex(int index) { ListBox_SetCurSel(Handle(), index < Count() ? index : -1); }

void ListBox::SetScrollWidth(int width) {
  scrollWidth_ = width;
  ListBox_SetHorizontalExtent(Handle(), ScaleForDpi(width, Dpi()));
}

void ListBox::Relayout() {
  WindowControl::Relayout();
  if (Handle()) ListBox_SetHorizontalExtent(Handle(), ScaleForDpi(scrollWidth_, Dpi()));
}

void ListBox::Command(WORD code) {
  if (code == LBN_SELCHANGE && OnChange) OnChange();
}

void ListBox::AddText(std::wstring_view text) {
  // A string_view need not end in a null, so the text is copied before it is handed over as a C
  // string.
  const std::wstring copy(text);
  ListBox_AddString(Handle(), copy.c_str());
}

void ListBox::AddTexts(std::span<const std::wstring> texts) {
  ::SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(Handle(), LB_INITSTORAGE, texts.size(), 0);
  // Redraw is off and storage for texts.size() items was reserved above, so the loop adds without
  // repainting.
  for (const std::wstring& text : texts) ListBox_AddString(Handle(), text.c_str());
  ::SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(Handle(), nullptr, TRUE);
}

void ListBox::DeleteText(int index) { ListBox_DeleteString(Handle(), index); }

void ListBox::ClearTexts() { ListBox_ResetContent(Handle()); }

}  // namespace velm::ui
