#pragma once
// The system's progress bar (a range, a position).
#include "ui/Control.h"

namespace velm::ui {

class ProgressBar : public WindowControl {
 public:
  AccessibleRole KindRole() const override { return AccessibleRole::ProgressBar; }
  // Read as a percentage of the range ("45%").
  std::optional<std::wstring> AccessibleValue() const override {
    return PercentText(Position(), minimum_, maximum_);
  }
  // Range 0 to 100, position 0.
  ProgressBar(Container& parent, const Bounds& bounds);

  void SetRange(int minimum, int maximum);
  int Minimum() const noexcept { return minimum_; }
  int Maximum() const noexcept { return maximum_; }
  // Clamped to the range.
  void SetPosition(int position);
  int Position() const;

 private:
  int minimum_ = 0;
  int maximum_ = 100;
};

}  // namespace velm::ui
