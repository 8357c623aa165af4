#include "ui/Labels.h"

#include <windowsx.h>

#include <algorithm>

#include "ui/TextMeasure.h"

namespace velm::ui {

Label::Label(Container& parent, const Bounds& bounds, std::wstring_view text)
    : PaintedControl(parent, bounds, {.className = L"VelmLabel", .ownClass = true, .style = 0}, text),
      autoSize_(bounds.width == 0 || bounds.height == 0) {
  Relayout();
  PublishTextFlags();
}

void Label::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  Relayout();
}

void Label::SetWordWrap(bool wordWrap) {
  wordWrap_ = wordWrap;
  PublishTextFlags();
  Relayout();
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Label::SetElideMiddle(bool elide) {
  elide_ = elide;
  PublishTextFlags();
  Relayout();
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Label::PublishTextFlags() const {
  // Read by layout checks; an eliding label says so, as DrawText would.
  const UINT flags = TextFlags() | (elide_ ? DT_PATH_ELLIPSIS : 0);
  ::SetPropW(Handle(), kTextFlagsProperty, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(flags)));
}

bool Label::FitsClient(HDC dc, std::wstring_view text) const {
  RECT client{};
  ::GetClientRect(Handle(), &client);
  const int margin = FocusMargin();
  ::InflateRect(&client, -margin, -margin);
  const int width = client.right - client.left, height = client.bottom - client.top;
  const SIZE needed = DrawnTextSize(dc, text, TextFlags(), width);
  return needed.cx <= width && needed.cy <= height;
}

std::wstring Label::ShownText() const {
  std::wstring text = Text();
  if (!elide_ || text.empty()) return text;
  WindowDC dc(Handle());
  SelectScope font(dc.dc(), FontHandle());
  if (FitsClient(dc.dc(), text)) return text;
  // The most characters that fit, kept from both ends around the ellipsis.
  size_t low = 0, high = text.size();
  while (low < high) {
    const size_t keep = (low + high + 1) / 2;
    const std::wstring shortened =
        text.substr(0, keep / 2) + L'\u2026' + text.substr(text.size() - (keep - keep / 2));
    if (FitsClient(dc.dc(), shortened)) {
      low = keep;
    } else {
      high = keep - 1;
    }
  }
  return text.substr(0, low / 2) + L'\u2026' + text.substr(text.size() - (low - low / 2));
}

void Label::SetAlignment(TextAlign align) {
  align_ = align;
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Label::SetTransparent(bool transparent) {
  transparent_ = transparent;
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Label::SetColor(Color color) {
  color_ = color;
  transparent_ = false;
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Label::SetFontColor(Color color) {
  FontSpec font = Font();
  font.color = color;
  SetFont(font);
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Label::SetFontStyle(FontStyle style) {
  FontSpec font = Font();
  font.style = style;
  SetFont(font);
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void Label::SetCursor(const wchar_t* systemCursor) {
  cursor_ = systemCursor ? SystemCursor(systemCursor) : nullptr;
}

void Label::Click() {
  if (OnClick) OnClick();
}

void Label::SetFocusable(bool focusable) {
  focusable_ = focusable;
  SetTabStop(focusable);
  Relayout();  // the room for the focus rectangle comes or goes
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

int Label::FocusMargin() const {
  if (!focusable_) return 0;
  // The dotted line and a gap before the letters, the gap growing with the DPI.
  return 1 + std::max(1, ::MulDiv(1, static_cast<int>(Dpi()), 96));
}

void Label::MouseEntered() {
  if (OnMouseEnter) OnMouseEnter();
}

void Label::MouseLeft() {
  if (OnMouseLeave) OnMouseLeave();
}

UINT Label::TextFlags() const {
  // A wrapped word longer than a line (a path) breaks inside, not past the edge.
  UINT flags = DT_NOPREFIX | (wordWrap_ ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE);
  if (align_ == TextAlign::Center) flags |= DT_CENTER;
  if (align_ == TextAlign::Right) flags |= DT_RIGHT;
  return flags;
}

void Label::AdjustPixelRect(RECT& rect) {
  if (autoSize_) FitText(rect);
  // A label that takes the focus grows around its text by the room of its
  // focus rectangle: the text stays where it was placed, the line runs
  // outside the letters.
  const int margin = FocusMargin();
  ::InflateRect(&rect, margin, margin);
}

void Label::FitText(RECT& rect) {
  std::wstring text = Text();
  if (text.empty()) text = L" ";  // an empty label keeps the height of a line
  const int givenWidth = rect.right - rect.left;
  // A wrapping label, or one that elides within a given width, sizes only its height.
  const bool keepWidth = givenWidth > 0 && (wordWrap_ || elide_);
  WindowDC dc(Handle());
  SelectScope font(dc.dc(), FontHandle());
  // As drawn, not as the advances add up: sized by its advances, a label
  // can lose its last character (see TextMeasure.h).
  const SIZE needed = DrawnTextSize(dc.dc(), text, TextFlags(), givenWidth);
  if (!keepWidth) rect.right = rect.left + needed.cx;
  rect.bottom = rect.top + needed.cy;
}

void Label::Paint(HDC target) {
  RECT client{};
  ::GetClientRect(Handle(), &client);
  PaintBuffer buffer(target, client);
  const HDC dc = buffer.dc();
  if (transparent_) {
    PaintContainerBehind(dc);
  } else {
    FillSolid(dc, client, ToColorRef(color_));
  }
  const std::wstring text = ShownText();
  SelectScope font(dc, FontHandle());
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, Enabled() ? ToColorRef(Font().color) : ::GetSysColor(COLOR_GRAYTEXT));
  RECT area = client;
  const int margin = FocusMargin();
  ::InflateRect(&area, -margin, -margin);
  // Lines break where the measure broke them, short of the edge by the slack.
  if (wordWrap_) area.right = std::max(area.left + 1, area.right - DrawnSlack(dc, text));
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, TextFlags());
  if (focusable_ && Focused()) {
    // Along the label's edge, around the text by the focus margin.
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawFocusRect(dc, &client);
  }
}

LRESULT Label::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      const LRESULT result = DefaultProc(message, wParam, lParam);
      Relayout();
      ::InvalidateRect(Handle(), nullptr, FALSE);
      return result;
    }
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      ::InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    case WM_GETDLGCODE: {
      if (!focusable_) break;
      // Enter is a link's own (not the default button's). A switch takes the
      // arrows and leaves Enter to the default button, as radio buttons do.
      if (OnArrow) return DLGC_WANTARROWS;
      const auto* msg = reinterpret_cast<const MSG*>(lParam);
      return msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN ? DLGC_WANTMESSAGE : 0;
    }
    case WM_KEYDOWN: {
      if (!focusable_) break;
      const bool repeat = (lParam & (1 << 30)) != 0;  // held down: one click only
      if ((wParam == VK_RETURN || wParam == VK_SPACE) && !repeat) {
        Click();
        return 0;
      }
      if (OnArrow && (wParam == VK_LEFT || wParam == VK_UP)) {
        OnArrow(-1);
        return 0;
      }
      if (OnArrow && (wParam == VK_RIGHT || wParam == VK_DOWN)) {
        OnArrow(1);
        return 0;
      }
      break;
    }
    case WM_MOUSEMOVE:
      if (!hovered_) {
        hovered_ = true;
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, Handle(), 0};
        ::TrackMouseEvent(&track);
        MouseEntered();
      }
      return 0;
    case WM_MOUSELEAVE:
      if (hovered_) {
        hovered_ = false;
        MouseLeft();
      }
      return 0;
    case WM_SETCURSOR:
      if (cursor_ && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(cursor_);
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      pressed_ = true;
      ::SetCapture(Handle());
      return 0;
    case WM_LBUTTONUP: {
      const bool wasPressed = pressed_;
      pressed_ = false;
      if (::GetCapture() == Handle()) ::ReleaseCapture();
      RECT client{};
      ::GetClientRect(Handle(), &client);
      if (wasPressed && ::PtInRect(&client, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) Click();
      return 0;
    }
    case WM_CAPTURECHANGED:
      pressed_ = false;
      return 0;
    default:
      break;
  }
  return PaintedControl::HandleMessage(message, wParam, lParam);
}

LinkLabel::LinkLabel(Container& parent, const Bounds& bounds, std::wstring_view text, Color normal,
                     Color hover)
    : Label(parent, bounds, text), normal_(normal), hover_(hover) {
  SetCursor(IDC_HAND);
  SetFocusable(true);
  Restyle(false);
}

void LinkLabel::Restyle(bool hover) {
  FontSpec font = Font();
  font.color = hover ? hover_ : normal_;
  font.style = hover ? font.style | FontStyle::Underline : Without(font.style, FontStyle::Underline);
  SetFont(font);
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void LinkLabel::MouseEntered() {
  Restyle(true);
  Label::MouseEntered();
}

void LinkLabel::MouseLeft() {
  Restyle(false);
  Label::MouseLeft();
}

}  // namespace velm::ui
