/*
 * Ties controls to their containers: each Control enters its parent's child list on construction
 * and leaves it on destruction, and a WindowControl also takes an id from the owning form and its
 * parent's child font when its window is created. Relayout keeps position, size and font in step
 * with the design bounds and the container's DPI, rebuilding the font whenever the DPI differs
 * from the one it was made for. Containers paint colour, face and decorations in one pass and
 * route WM_COMMAND, WM_NOTIFY and WM_CTLCOLOR* from child windows to the WindowControl behind the
 * sending handle.
 */
#include "ui/Control.h"

#include "ui/Form.h"
#include <oleacc.h>

#include <cstdlib>
#include <map>

namespace velm::ui {

// --- Control ---------------------------------------------------------------

Control::Control(Container& parent, const Bounds& bounds) : parent_(parent), bounds_(bounds) {
  // Paired with Release in the destructor, so Children() holds only live controls; the parent is
  // kept by reference and must outlive the child.
  parent_.Adopt(*this);
}

Control::~Control() { parent_.Release(*this); }

Form& Control::OwnerForm() const noexcept { return parent_.ContainerForm(); }

unsigned Control::Dpi() const noexcept { return parent_.ContainerDpi(); }

void Control::SetBounds(const Bounds& bounds) {
  bounds_ = bounds;
  // The new bounds take effect at once, in pixels at the current DPI.
  Relayout();
}

RECT Control::PixelRect() const noexcept {
  const Bounds b = ScaleBounds(bounds_, Dpi());
  return {b.left, b.top, b.left + b.width, b.top + b.height};
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  Relayout();
}

// --- Decoration ------------------------------------------------------------

Decoration::~Decoration() { Invalidate(); }

// Having no window, a decoration moves or appears by repainting its container.
void Decoration::Relayout() { Invalidate(); }

void Decoration::Invalidate() const {
  // Labels and images show the decoration through: they repaint too.
  if (HWND hwnd = Parent().ContainerHandle()) {
    ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
}

// --- WindowControl ---------------------------------------------------------

WindowControl::WindowControl(Container& parent, const Bounds& bounds, const Kind& kind,
                             std::wstring_view text)
    : Control(parent, bounds), id_(parent.ContainerForm().RegisterControl(*this)), font_(parent.ChildFont()) {
  // The id is registered in the initializer list; if creation throws, this destructor never runs,
  // so the catch unregisters it before rethrowing.
  try {
    const RECT r = PixelRect();
    const CreateArgs args{.text = text,
                          .style = kind.style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                          .exStyle = kind.exStyle,
                          .x = r.left,
                          .y = r.top,
                          .width = r.right - r.left,
                          .height = r.bottom - r.top,
                          .parent = parent.ContainerHandle(),
                          .id = id_};
    if (kind.ownClass) {
      CreateOwn(kind.className, kind.classStyle, args);
    } else {
      CreateSystem(kind.className, args);
    }
    // Needs the handle just created, since the font reaches the window through WM_SETFONT.
    ApplyFont();
  } catch (...) {
    parent.ContainerForm().UnregisterControl(id_);
    throw;
  }
}

WindowControl::~WindowControl() {
  // The font and text-flag properties are removed while the window still exists, before its handle
  // is destroyed.
  if (HWND hwnd = Handle()) {
    for (const wchar_t* name :
         {kFontHeightProperty, kFontStyleProperty, kFontFaceProperty, kTextFlagsProperty})
      ::RemovePropW(hwnd, name);
  }
  DestroyHandle();
  // The id is given back only after the window is gone, so no message can reach it under a freed
  // id.
  OwnerForm().UnregisterControl(id_);
}

WindowControl* WindowControl::FromHandle(HWND hwnd) noexcept {
  // Null for windows that are not WindowControls, which callers use to skip foreign handles.
  return dynamic_cast<WindowControl*>(Window::FromHandle(hwnd));
}

bool WindowControl::Enabled() const noexcept { return ::IsWindowEnabled(Handle()) != FALSE; }

void WindowControl::SetEnabled(bool enabled) { ::EnableWindow(Handle(), enabled); }

void WindowControl::SetFocus() { ::SetFocus(Handle()); }

// The handle test keeps a control without a window from matching a null focus.
bool WindowControl::Focused() const noexcept { return Handle() && ::GetFocus() == Handle(); }

bool WindowControl::TabStop() const noexcept {
  return (::GetWindowLongPtrW(Handle(), GWL_STYLE) & WS_TABSTOP) != 0;
}

void WindowControl::SetTabStop(bool tabStop) {
  LONG_PTR style = ::GetWindowLongPtrW(Handle(), GWL_STYLE);
  style = tabStop ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
  ::SetWindowLongPtrW(Handle(), GWL_STYLE, style);
}

std::optional<AccessibleFacts> WindowControl::Accessible() const {
  AccessibleFacts facts;
  // A role set with SetAccessibleRole replaces the kind's own role.
  facts.role = accessibleRole_ != AccessibleRole::Standard ? accessibleRole_ : KindRole();
  facts.description = AccessibleDescription();
  // Hidden controls and uncaptioned pictures get an empty name and the invisible state and skip
  // value and state flags.
  if (accessibleHidden_ || (KindRole() == AccessibleRole::Graphic && accessibleCaption_.empty())) {
    facts.name = std::wstring();
    facts.addState = STATE_SYSTEM_INVISIBLE;
    return facts;
  }
  const std::wstring text = AccessibleText();
  // A caption alone names a control without text of its own (a picture, a
  // list); an empty label or link says nothing.
  const bool textKind = facts.role == AccessibleRole::StaticText || facts.role == AccessibleRole::Link;
  // Text present: caption and text are joined by CaptionedName; no text: the caption alone, except
  // that static text and links get an empty name; neither: the name is left unset.
  if (!text.empty())
    facts.name = CaptionedName(accessibleCaption_, text);
  else if (!accessibleCaption_.empty())
    facts.name = textKind ? std::wstring() : accessibleCaption_;
  facts.value = AccessibleValue();
  if (AccessibleCheckedNow()) facts.addState |= STATE_SYSTEM_CHECKED;
  // Focusable only when Tab can reach the control and it is enabled.
  if (TabStop() && Enabled()) facts.addState |= STATE_SYSTEM_FOCUSABLE;
  if (Focused()) facts.addState |= STATE_SYSTEM_FOCUSED;
  return facts;
}

void WindowControl::SetFont(const FontSpec& font) {
  font_ = font;
  ApplyFont();
  Relayout();
}

void WindowControl::ApplyFont() {
  // fontDpi_ records the DPI this font was made for, so Relayout can tell when to rebuild it.
  UniqueFont font = CreateFontFor(font_, Dpi());
  fontDpi_ = Dpi();
  // The control may still draw with the old font until it has the new one.
  ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  // Assigning here releases the previous font only after WM_SETFONT has switched the control to
  // the new one.
  hfont_ = std::move(font);
  PublishFont();
  FontChanged();
}

void WindowControl::PublishFont() const {
  // A font handle means nothing in another process: a layout check there
  // rebuilds the font from these.
  LOGFONTW font{};
  if (!hfont_ || !::GetObjectW(hfont_.get(), sizeof font, &font)) return;
  // Each face gets one global atom, added once and kept; later fonts with the same face reuse it.
  static std::map<std::wstring, ATOM> faces;  // one reference per face for the process's life
  ATOM& face = faces[font.lfFaceName];
  if (!face) face = ::GlobalAddAtomW(font.lfFaceName);
  // Packs weight and flags: bold italic gives 700 | 0x10000 = 0x102BC; the height is stored as a
  // positive pixel count.
  const auto style = static_cast<uintptr_t>(font.lfWeight) | (font.lfItalic ? 0x10000u : 0u) |
                     (font.lfUnderline ? 0x20000u : 0u);
  ::SetPropW(Handle(), kFontHeightProperty,
             reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::abs(font.lfHeight))));
  ::SetPropW(Handle(), kFontStyleProperty, reinterpret_cast<HANDLE>(style));
  ::SetPropW(Handle(), kFontFaceProperty, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(face)));
}

void WindowControl::Relayout() {
  if (!Handle()) return;
  // The font is rebuilt before the rectangle is computed, so AdjustPixelRect measures with the
  // font of the new DPI.
  if (fontDpi_ != Dpi()) ApplyFont();
  RECT r = PixelRect();
  AdjustPixelRect(r);
  ::SetWindowPos(Handle(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (Visible() ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// For a control at (20, 30) in its container, area becomes its client rectangle moved by (20, 30)
// and the viewport shifts by (-20, -30), so the container's point (20, 30) lands on the control's
// (0, 0).
void WindowControl::PaintContainerBehind(HDC dc) const {
  RECT client{};
  ::GetClientRect(Handle(), &client);
  POINT origin{0, 0};
  ::MapWindowPoints(Handle(), Parent().ContainerHandle(), &origin, 1);
  RECT area = client;
  ::OffsetRect(&area, origin.x, origin.y);
  POINT previous{};
  ::OffsetViewportOrgEx(dc, -origin.x, -origin.y, &previous);
  // The viewport origin is put back afterwards so later drawing on this DC is not shifted.
  Parent().PaintBackground(dc, area);
  ::SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
}

// Text in the control's font colour on the container's colour; the returned brush is what the
// system control fills its background with.
HBRUSH WindowControl::ControlColor(HDC dc) {
  ::SetTextColor(dc, ToColorRef(font_.color));
  ::SetBkColor(dc, ToColorRef(Parent().Background()));
  return Parent().BackgroundBrush();
}

HBRUSH WindowControl::FieldColor(HDC dc) {
  ::SetTextColor(dc, ToColorRef(font_.color));
  ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
  return ::GetSysColorBrush(COLOR_WINDOW);
}

// --- PaintedControl --------------------------------------------------------

LRESULT PaintedControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Nothing is erased; Paint must cover the whole client area itself.
      return 1;
    case WM_PAINT: {
      PaintScope paint(Handle());
      Paint(paint.dc());
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_GETFONT:  // as system controls answer: the font the control draws with
      return reinterpret_cast<LRESULT>(FontHandle());
    case WM_SETFONT:  // the font follows Font() and the DPI
      // Absorbs the WM_SETFONT that ApplyFont sends; the font comes from SetFont and the DPI only.
      return 0;
    default:
      return DefaultProc(message, wParam, lParam);
  }
}

// --- Container -------------------------------------------------------------

Container::Container(const FontSpec& childFont, Color background)
    : background_(background), brush_(background), childFont_(childFont) {}

Container::~Container() = default;

// Removes the pointer wherever it appears.
void Container::Release(Control& child) { std::erase(children_, &child); }

void Container::SetBackground(Color color) {
  background_ = color;
  // The brush handed out by BackgroundBrush is rebuilt, and children repaint so those showing the
  // container through pick up the colour.
  brush_ = SolidBrush(color);
  if (HWND hwnd = ContainerHandle()) {
    ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

// Order matters: the plain colour first, then the face over the client area, then decorations on
// top in child order.
void Container::PaintBackground(HDC dc, const RECT& area) const {
  FillSolid(dc, area, ToColorRef(background_));
  RECT client{};
  ::GetClientRect(ContainerHandle(), &client);
  PaintFace(dc, client);
  for (const Control* child : children_) {
    // Hidden decorations are skipped; window controls draw nothing here.
    if (child->Visible()) child->PaintOnContainer(dc);
  }
}

void Container::SetTabOrder(std::initializer_list<WindowControl*> order) {
  // Each listed window is placed directly after the one before it, the first at the top, so Tab
  // follows the list and unlisted windows come after all listed ones.
  HWND previous = HWND_TOP;
  for (WindowControl* control : order) {
    ::SetWindowPos(control->Handle(), previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control->Handle();
  }
}

void Container::RelayoutChildren() {
  for (Control* child : children_) child->Relayout();
}

std::optional<LRESULT> Container::HandleContainerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT paints everything in one go
    case WM_PAINT: {
      PaintScope paint(ContainerHandle());
      PaintBackground(paint.dc(), paint.area());
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT client{};
      ::GetClientRect(ContainerHandle(), &client);
      PaintBackground(reinterpret_cast<HDC>(wParam), client);
      return 0;
    }
    case WM_COMMAND:
      // lParam carries the sending child's handle; anything not a WindowControl breaks out to
      // return nullopt, leaving the message to the caller.
      if (auto* control = WindowControl::FromHandle(reinterpret_cast<HWND>(lParam))) {
        control->Command(HIWORD(wParam));
        return 0;
      }
      break;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      // The control's answer is returned as is, nullopt included.
      if (auto* control = WindowControl::FromHandle(header.hwndFrom)) return control->Notify(header);
      break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      if (auto* control = WindowControl::FromHandle(reinterpret_cast<HWND>(lParam))) {
        return reinterpret_cast<LRESULT>(control->ControlColor(reinterpret_cast<HDC>(wParam)));
      }
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      // Fields keep the window colour: the container's would make a list or
      // an edit look like part of the form. A drop-down asks for its list and
      // its edit, windows of its own: they take the drop-down's colours.
      const auto field = reinterpret_cast<HWND>(lParam);
      auto* control = WindowControl::FromHandle(field);
      // Tried in order: the field itself, its parent window, then its owner.
      if (!control) control = WindowControl::FromHandle(::GetParent(field));
      if (!control)
        control =
            WindowControl::FromHandle(reinterpret_cast<HWND>(::GetWindowLongPtrW(field, GWLP_HWNDPARENT)));
      if (control) return reinterpret_cast<LRESULT>(control->FieldColor(reinterpret_cast<HDC>(wParam)));
      break;
    }
    default:
      break;
  }
  // Nullopt tells the caller to handle the message itself.
  return std::nullopt;
}

}  // namespace velm::ui
