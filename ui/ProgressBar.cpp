/*
 * Wraps the system progress bar and keeps its own copy of the range, so SetPosition can clamp
 * before sending and the accessible value can use it.
 */
#include "ui/ProgressBar.h"

#include <commctrl.h>

#include <algorithm>

namespace velm::ui {

ProgressBar::ProgressBar(Container& parent, const Bounds& bounds)
    : WindowControl(parent, bounds, {.className = PROGRESS_CLASSW, .ownClass = false, .style = 0}, L"") {
  SetRange(0, 100);
}

void ProgressBar::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  // A maximum below the minimum collapses the range: SetRange(10, 5) stores 10 to 10.
  maximum_ = std::max(minimum, maximum);
  ::SendMessageW(Handle(), PBM_SETRANGE32, static_cast<WPARAM>(minimum_), static_cast<LPARAM>(maximum_));
}

void ProgressBar::SetPosition(int position) {
  ::SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(std::clamp(position, minimum_, maximum_)), 0);
}

// Read back from the control rather than cached.
int ProgressBar::Position() const { return static_cast<int>(::SendMessageW(Handle(), PBM_GETPOS, 0, 0)); }

}  // namespace velm::ui
