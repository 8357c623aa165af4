/*
 * Paints a group box: an etched frame with the caption drawn over its top edge, in the panel's
 * font and colours.
 */
#include "ui/GroupBox.h"

namespace velm::ui {

GroupBox::GroupBox(Container& parent, const Bounds& bounds, std::wstring_view caption)
    : Panel(parent, bounds, parent.Background()), caption_(caption) {}

void GroupBox::PaintFace(HDC dc, const RECT& client) const {
  SelectScope font(dc, FontHandle());
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  // The frame runs through the middle of the caption's line.
  RECT frame = client;
  // Without a caption, the frame starts at the top of the client area.
  if (!caption_.empty()) frame.top += metrics.tmHeight / 2;
  ::DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  if (caption_.empty()) return;
  const int indent = ScaleForDpi(8, Dpi());
  RECT text{client.left + indent, client.top, client.right - indent, client.top + metrics.tmHeight};
  ::DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &text, DT_CALCRECT | DT_SINGLELINE);
  RECT behind = text;
  // Two pixels of background on each side clear the frame line around the caption, so the line
  // stops short of the text.
  behind.left -= 2;
  behind.right += 2;
  FillSolid(dc, behind, ToColorRef(Background()));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ToColorRef(Font().color));
  ::DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &text, DT_SINGLELINE);
}

}  // namespace velm::ui
