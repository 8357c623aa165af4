#pragma once
// A frame around related controls, with an optional caption in its top edge.
// It is a container: its controls are placed in its own coordinates.
#include <string>
#include <string_view>

#include "ui/Panel.h"

namespace velm::ui {

class GroupBox : public Panel {
 public:
  AccessibleRole KindRole() const override { return AccessibleRole::Grouping; }
  GroupBox(Container& parent, const Bounds& bounds, std::wstring_view caption = L"");

  const std::wstring& Caption() const noexcept { return caption_; }

 protected:
  void PaintFace(HDC dc, const RECT& client) const override;

 private:
  std::wstring caption_;
};

}  // namespace velm::ui
