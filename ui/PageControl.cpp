/*
 * Builds a tabbed page set from a system tab strip that covers the whole control and a stack of
 * TabSheet panels placed over the strip's display area. A hole cut in the strip's window region
 * lets the visible page show through while the strip still draws the tabs and the frame. User
 * choices, from TCN_SELCHANGE or Ctrl with Tab, Page Up or Page Down, go through UserSelected,
 * which calls SetPageIndex and then OnChange only when the page really changed; SetPageIndex
 * called from code updates the strip's selection without running OnChange. Relayout must size the
 * strip before the pages, because each page takes its rectangle from the strip.
 */
#include "ui/PageControl.h"

#include <commctrl.h>

#include "ui/Form.h"
#include "ui/Handles.h"

namespace velm::ui {

class PageControl::TabStrip : public WindowControl {
 public:
  TabStrip(PageControl& owner, const Bounds& bounds)
      : WindowControl(owner, bounds,
                      {.className = WC_TABCONTROLW,
                       .ownClass = false,
                       .style = TCS_TABS | WS_TABSTOP | WS_CLIPSIBLINGS},
                      L""),
        owner_(owner) {}

  // Read as the list of page tabs, named by the page it shows.
  AccessibleRole KindRole() const override { return AccessibleRole::PageTabList; }
  std::wstring AccessibleText() const override {
    // The buffer holds 127 characters and the null; a longer caption is cut.
    wchar_t caption[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption;
    item.cchTextMax = 128;
    // With no tabs the current selection is -1, the lookup fails and the text is empty.
    if (!TabCtrl_GetItem(Handle(), TabCtrl_GetCurSel(Handle()), &item)) return {};
    return WithoutAccessKey(caption);
  }

  std::optional<LRESULT> Notify(const NMHDR& header) override {
    if (header.code == TCN_SELCHANGE) owner_.UserSelected(TabCtrl_GetCurSel(Handle()));
    return std::nullopt;
  }

  void Relayout() override {
    WindowControl::Relayout();
    CutOutPageArea();
  }

  // The pages show through a hole in the strip; the strip keeps the tabs and the frame.
  void CutOutPageArea() {
    if (!Handle()) return;
    RECT client{};
    ::GetClientRect(Handle(), &client);
    const RECT area = PageAreaIn(client);
    UniqueRegion whole(::CreateRectRgn(client.left, client.top, client.right, client.bottom));
    const UniqueRegion hole(::CreateRectRgn(area.left, area.top, area.right, area.bottom));
    if (!whole || !hole) return;
    ::CombineRgn(whole.get(), whole.get(), hole.get(), RGN_DIFF);
    // Once SetWindowRgn succeeds the region is released from UniqueRegion so it is not deleted
    // twice; on failure UniqueRegion still frees it.
    if (::SetWindowRgn(Handle(), whole.get(), TRUE)) whole.release();  // the system owns it once set
  }

  RECT PageAreaIn(RECT client) const {
    // FALSE asks for the display area inside the given window rectangle, that is, the rectangle
    // below the row of tabs.
    TabCtrl_AdjustRect(Handle(), FALSE, &client);
    return client;
  }

 private:
  PageControl& owner_;
};

TabSheet::TabSheet(PageControl& owner, std::wstring_view caption)
    : Panel(owner, owner.DesignBounds(), owner.Background()), owner_(owner), caption_(caption) {}

// The sheet ignores its design bounds and takes the strip's page area in pixels, so it follows the
// height of the tab row.
void TabSheet::AdjustPixelRect(RECT& rect) { rect = owner_.PageArea(); }

PageControl::PageControl(Container& parent, const Bounds& bounds,
                         std::initializer_list<std::wstring_view> captions, Color pageColor)
    : Panel(parent, bounds, parent.Background()) {
  tabs_ = std::make_unique<TabStrip>(*this, Bounds{0, 0, bounds.width, bounds.height});
  int index = 0;
  for (const std::wstring_view caption : captions) {
    const std::wstring text(caption);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    TabCtrl_InsertItem(tabs_->Handle(), index++, &item);
  }
  for (const std::wstring_view caption : captions) {
    // The pages are made after the strip has its tabs, so PageArea already accounts for the tab
    // row; only the first page starts visible.
    auto page = std::make_unique<TabSheet>(*this, caption);
    page->SetBackground(pageColor);
    page->SetVisible(pages_.empty());
    pages_.push_back(std::move(page));
  }
  // With the strip and every page in place, one pass sizes the strip and then fits each page to
  // its display area.
  Relayout();
}

// The pages go before the window that holds them.
PageControl::~PageControl() {
  pages_.clear();
  tabs_.reset();
}

// Null once the destructor has reset the strip.
HWND PageControl::TabsHandle() const noexcept { return tabs_ ? tabs_->Handle() : nullptr; }

RECT PageControl::PageArea() const {
  RECT client{};
  if (!tabs_) return client;
  ::GetClientRect(tabs_->Handle(), &client);
  return tabs_->PageAreaIn(client);
}

void PageControl::SetPageIndex(int index) {
  if (index < 0 || index >= PageCount()) return;
  pageIndex_ = index;
  // Setting the strip's selection in code does not send TCN_SELCHANGE, so this does not loop back
  // through Notify.
  TabCtrl_SetCurSel(tabs_->Handle(), index);
  // The new page shows before the old one hides, so nothing behind flashes through.
  pages_[static_cast<std::size_t>(index)]->SetVisible(true);
  for (int i = 0; i < PageCount(); ++i) {
    if (i != index) pages_[static_cast<std::size_t>(i)]->SetVisible(false);
  }
  // A focused control on a hidden page would keep the keyboard: the tabs take it.
  HWND focus = ::GetFocus();
  // The focus goes to the strip, which is always visible while the control is.
  if (focus && ::IsChild(Handle(), focus) && !::IsWindowVisible(focus)) ::SetFocus(tabs_->Handle());
}

void PageControl::SelectNextPage(bool forward) {
  if (PageCount() == 0) return;
  // Going back adds PageCount() - 1 rather than subtracting 1, so the modulo never sees a negative
  // number: with 3 pages, back from 0 gives (0 + 2) % 3 = 2, and forward from 2 gives 3 % 3 = 0.
  const int next = (pageIndex_ + (forward ? 1 : PageCount() - 1)) % PageCount();
  UserSelected(next);
}

void PageControl::UserSelected(int index) {
  if (index < 0 || index >= PageCount()) return;
  // Computed before SetPageIndex overwrites pageIndex_.
  const bool changed = index != pageIndex_;
  SetPageIndex(index);
  if (changed && OnChange) OnChange();
}

void PageControl::Relayout() {
  WindowControl::Relayout();
  // The strip first: the pages take their place from it.
  if (tabs_) tabs_->SetBounds({0, 0, DesignBounds().width, DesignBounds().height});
  for (auto& page : pages_) page->Relayout();
}

bool PageControl::FormShortcut(const MSG& msg) {
  // Only key presses with Ctrl held, on a visible control, are taken; GetKeyState is negative
  // while a key is down, and a false return leaves the message to others.
  if (msg.message != WM_KEYDOWN || ::GetKeyState(VK_CONTROL) >= 0 || !::IsWindowVisible(Handle()))
    return false;
  const bool shift = ::GetKeyState(VK_SHIFT) < 0;
  switch (msg.wParam) {
    case VK_TAB:
      // Ctrl+Tab moves forward and Ctrl+Shift+Tab back; Page Down and Page Up ignore Shift.
      SelectNextPage(!shift);
      return true;
    case VK_NEXT:
      SelectNextPage(true);
      return true;
    case VK_PRIOR:
      SelectNextPage(false);
      return true;
    default:
      return false;
  }
}

}  // namespace velm::ui
