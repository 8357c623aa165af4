#pragma once
// A page set without tabs: pages of the same size stacked in one place, of
// which exactly one shows. The owner switches pages in code (a wizard's Next).
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Panel.h"

namespace velm::ui {

class Notebook : public Panel {
 public:
  // One page per name; page 0 shows first.
  Notebook(Container& parent, const Bounds& bounds, std::initializer_list<std::wstring_view> pageNames);
  ~Notebook() override;

  int PageCount() const noexcept { return static_cast<int>(pages_.size()); }
  // Controls are placed on a page like on any panel: Label l{notebook.Page(1), ...}.
  Panel& Page(int index) const { return *pages_.at(static_cast<std::size_t>(index)); }
  const std::wstring& PageName(int index) const { return names_.at(static_cast<std::size_t>(index)); }

  int PageIndex() const noexcept { return pageIndex_; }
  // Shows the page at `index` and hides the others; an index out of range changes nothing.
  void SetPageIndex(int index);

  void Relayout() override;

 private:
  std::vector<std::wstring> names_;
  std::vector<std::unique_ptr<Panel>> pages_;
  int pageIndex_ = 0;
};

}  // namespace velm::ui
