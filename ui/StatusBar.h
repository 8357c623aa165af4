#pragma once
// The system's status bar along the bottom of a form, with one panel per
// given width (the last takes the rest); it has no size grip.
#include <initializer_list>
#include <string_view>
#include <vector>

#include "ui/Control.h"

namespace velm::ui {

class StatusBar : public WindowControl {
 public:
  AccessibleRole KindRole() const override { return AccessibleRole::StatusBar; }
  // bounds: where the bar lies (at the form's bottom edge, its full width).
  StatusBar(Container& parent, const Bounds& bounds, std::initializer_list<int> panelWidths = {});

  int PanelCount() const;
  void SetPanelText(int panel, std::wstring_view text);

  void Relayout() override;

 private:
  void ApplyPanels();
  std::vector<int> widths_;
};

}  // namespace velm::ui
