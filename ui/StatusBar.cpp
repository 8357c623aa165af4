/*
 * Drives the system status bar. The panel widths from construction are kept as unscaled values and
 * turned into pixel right edges at the window's current DPI, both at construction and on each
 * Relayout.
 */
#include "ui/StatusBar.h"

#include <commctrl.h>

#include <string>

namespace velm::ui {

StatusBar::StatusBar(Container& parent, const Bounds& bounds, std::initializer_list<int> panelWidths)
    : WindowControl(
          parent, bounds,
          {.className = STATUSCLASSNAMEW, .ownClass = false, .style = CCS_NOPARENTALIGN | CCS_NORESIZE}, L""),
      widths_(panelWidths) {
  ApplyPanels();
}

void StatusBar::ApplyPanels() {
  // Right edges in pixels; -1 runs to the end of the bar.
  std::vector<int> edges;
  int right = 0;
  // Widths {100, 50}, scaled to 100 and 50 pixels, give edges 100, 150, then -1: three parts. No
  // widths give a single part spanning the bar.
  for (const int width : widths_) edges.push_back(right += ScaleForDpi(width, Dpi()));
  edges.push_back(-1);
  ::SendMessageW(Handle(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

int StatusBar::PanelCount() const { return static_cast<int>(::SendMessageW(Handle(), SB_GETPARTS, 0, 0)); }

void StatusBar::SetPanelText(int panel, std::wstring_view text) {
  // A string_view need not end in a null, so the text is copied before it is sent.
  const std::wstring copy(text);
  ::SendMessageW(Handle(), SB_SETTEXTW, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(copy.c_str()));
}

void StatusBar::Relayout() {
  WindowControl::Relayout();
  // Edges are re-scaled only when the window exists.
  if (Handle()) ApplyPanels();
}

}  // namespace velm::ui
