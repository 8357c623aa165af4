#pragma once
// Pages with tabs (the system's tab control): one page shows at a time, the
// user switches by clicking a tab, with the arrow keys on the tabs, or with
// Ctrl+Tab and Ctrl+Shift+Tab from anywhere in the form.
//
// The tab strip lies over the whole control with the pages' area cut out of
// it, so it is first in the Tab order and still never paints over a page.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Panel.h"

namespace velm::ui {

class PageControl;

// A page: a container placed in the tab control's page area.
class TabSheet : public Panel {
 public:
  TabSheet(PageControl& owner, std::wstring_view caption);
  const std::wstring& Caption() const noexcept { return caption_; }

 protected:
  void AdjustPixelRect(RECT& rect) override;

 private:
  PageControl& owner_;
  std::wstring caption_;
};

class PageControl : public Panel {
 public:
  // One page per caption, in this order; page 0 shows first. pageColor: the
  // pages' background.
  PageControl(Container& parent, const Bounds& bounds, std::initializer_list<std::wstring_view> captions,
              Color pageColor = Color::System(COLOR_BTNFACE));
  ~PageControl() override;

  int PageCount() const noexcept { return static_cast<int>(pages_.size()); }
  TabSheet& Page(int index) const { return *pages_.at(static_cast<std::size_t>(index)); }
  int PageIndex() const noexcept { return pageIndex_; }
  // Shows the page; an index out of range changes nothing. OnChange does not run.
  void SetPageIndex(int index);
  // The next (or previous) page, wrapping around, as Ctrl+Tab does.
  void SelectNextPage(bool forward);
  // The tab strip's window (for the keyboard and for tests).
  HWND TabsHandle() const noexcept;

  // Runs after the user switched pages.
  std::function<void()> OnChange;

  // The pages' area in pixels, in this control's client coordinates.
  RECT PageArea() const;

  void Relayout() override;
  bool FormShortcut(const MSG& msg) override;

 private:
  class TabStrip;
  void UserSelected(int index);

  std::unique_ptr<TabStrip> tabs_;
  std::vector<std::unique_ptr<TabSheet>> pages_;
  int pageIndex_ = 0;
};

}  // namespace velm::ui
