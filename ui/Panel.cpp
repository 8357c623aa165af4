/*
 * A panel window of its own class whose painting, colour and children come from its Container
 * base. HandleMessage hands each message to the container code first and falls back to the default
 * procedure. PaintFace adds an optional one-style edge around the client area.
 */
#include "ui/Panel.h"

namespace velm::ui {

// The WindowControl base is built before the Container base that holds the colour, so the whole
// face is invalidated to repaint once both parts exist.
Panel::Panel(Container& parent, const Bounds& bounds, Color color)
    : WindowControl(parent, bounds,
                    {.className = L"VelmPanel",
                     .ownClass = true,
                     .style = WS_CLIPCHILDREN,
                     .exStyle = WS_EX_CONTROLPARENT},
                    L""),
      Container(parent.ChildFont(), color) {
  ::InvalidateRect(Handle(), nullptr, TRUE);
}

// The window goes first, while the container part it paints with still exists.
Panel::~Panel() { DestroyHandle(); }

// The edge follows the client rectangle's border, so the whole face is repainted rather than only
// the edge.
void Panel::SetEdge(PanelEdge edge) {
  edge_ = edge;
  ::InvalidateRect(Handle(), nullptr, TRUE);
}

// The panel's own bounds are updated before its children are laid out.
void Panel::Relayout() {
  WindowControl::Relayout();
  RelayoutChildren();
}

LRESULT Panel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (const auto handled = HandleContainerMessage(message, wParam, lParam)) return *handled;
  return DefaultProc(message, wParam, lParam);
}

// Raised draws BDR_RAISEDINNER, Lowered draws BDR_SUNKENOUTER; the client rectangle is copied
// because DrawEdge takes a non-const pointer.
void Panel::PaintFace(HDC dc, const RECT& client) const {
  if (edge_ == PanelEdge::None) return;
  RECT r = client;
  ::DrawEdge(dc, &r, edge_ == PanelEdge::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
}

}  // namespace velm::ui
