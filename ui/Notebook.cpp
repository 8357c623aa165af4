#include "ui/Notebook.h"

#include "ui/Form.h"

namespace velm::ui {

Notebook::Notebook(Container& parent, const Bounds& bounds,
                   std::initializer_list<std::wstring_view> pageNames)
    : Panel(parent, bounds, parent.Background()) {
  for (const std::wstring_view name : pageNames) {
    names_.emplace_back(name);
    auto page =
        std::make_unique<Panel>(*this, Bounds{0, 0, bounds.width, bounds.height}, parent.Background());
    page->SetVisible(pages_.empty());
    pages_.push_back(std::move(page));
  }
}

// The pages go before the window that holds them.
Notebook::~Notebook() { pages_.clear(); }

void Notebook::SetPageIndex(int index) {
  if (index < 0 || index >= PageCount()) return;
  // The new page shows before the old one hides, so nothing behind flashes through.
  pageIndex_ = index;
  pages_[static_cast<std::size_t>(index)]->SetVisible(true);
  for (int i = 0; i < PageCount(); ++i) {
    if (i != index) pages_[static_cast<std::size_t>(i)]->SetVisible(false);
  }
  // A focused control on a hidden page would keep the keyboard.
  HWND focus = ::GetFocus();
  if (focus && ::IsChild(Handle(), focus) && !::IsWindowVisible(focus)) {
    HWND form = OwnerForm().Handle();
    HWND next = ::GetNextDlgTabItem(form, focus, FALSE);
    ::SetFocus(next && ::IsWindowVisible(next) ? next : form);
  }
}

void Notebook::Relayout() {
  WindowControl::Relayout();
  const Bounds own = DesignBounds();
  for (auto& page : pages_) page->SetBounds({0, 0, own.width, own.height});
}

}  // namespace velm::ui
