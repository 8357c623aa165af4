/*
 * A coloured container window that is also a control. Its Container overrides answer with its
 * WindowControl part's handle, DPI and form.
 */
#pragma once
// A rectangle of one colour that holds other controls; Tab moves into it.
#include "ui/Control.h"

namespace velm::ui {

// None paints no border; the other two pick the edge style in PaintFace.
enum class PanelEdge { None, Raised, Lowered };

class Panel : public WindowControl, public Container {
 public:
  Panel(Container& parent, const Bounds& bounds, Color color = Color::System(COLOR_BTNFACE));
  ~Panel() override;

  void SetEdge(PanelEdge edge);

  HWND ContainerHandle() const noexcept override { return Handle(); }
  unsigned ContainerDpi() const noexcept override { return Dpi(); }
  Form& ContainerForm() noexcept override { return OwnerForm(); }

  void Relayout() override;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintFace(HDC dc, const RECT& client) const override;

 private:
  // Starts without an edge; SetEdge changes it and repaints.
  PanelEdge edge_ = PanelEdge::None;
};

}  // namespace velm::ui
