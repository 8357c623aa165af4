/*
 * Finds layout faults among a window's visible text controls, which may belong to another process.
 * LayoutProblems gathers the children whose class and style map to a known Kind, together with
 * their screen rectangles. For each one, CheckFit measures the text in the control's font inside a
 * memory DC against the client area minus what the system draws, and CheckInsideAncestors walks
 * its parents looking for clipping. Every pair is then tested for overlap, and each fault becomes
 * one line.
 */
#include "testbed/uidriver/LayoutCheck.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "testbed/uidriver/UiDriver.h"
#include "ui/Handles.h"
#include "ui/TextMeasure.h"

namespace velm::ui_driver {
namespace {

// Kept in step with ui/Control.h (the driver does not link the UI layer).
constexpr wchar_t kFontHeight[] = L"VelmFontHeight";
constexpr wchar_t kFontStyle[] = L"VelmFontStyle";
constexpr wchar_t kFontFace[] = L"VelmFontFace";
constexpr wchar_t kTextFlags[] = L"VelmTextFlags";

enum class Kind { None, Label, PushButton, CheckBox, Static, Edit };

struct TextControl {
  HWND hwnd;
  Kind kind;
  std::wstring text;
  RECT screen;  // window rectangle in screen coordinates
};

std::wstring ClassName(HWND hwnd) {
  wchar_t name[256] = {};
  ::GetClassNameW(hwnd, name, 256);
  return name;
}

Kind KindOf(HWND hwnd) {
  const std::wstring cls = ClassName(hwnd);
  const LONG style = ::GetWindowLongW(hwnd, GWL_STYLE);
  if (cls == L"VelmLabel") return Kind::Label;
  // System classes are matched without regard to case; a button or static counts only for the
  // styles that draw plain text.
  if (_wcsicmp(cls.c_str(), L"Button") == 0) {
    switch (style & BS_TYPEMASK) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON:
        return Kind::PushButton;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return Kind::CheckBox;
      default:
        return Kind::None;  // group boxes are containers, owner-drawn buttons unknown
    }
  }
  if (_wcsicmp(cls.c_str(), L"Static") == 0) {
    switch (style & SS_TYPEMASK) {
      case SS_LEFT:
      case SS_CENTER:
      case SS_RIGHT:
      case SS_SIMPLE:
      case SS_LEFTNOWORDWRAP:
        return Kind::Static;
      default:
        return Kind::None;  // icons, bitmaps, frames
    }
  }
  if (_wcsicmp(cls.c_str(), L"Edit") == 0) return Kind::Edit;
  return Kind::None;
}

std::optional<UINT> PublishedFlags(HWND hwnd) {
  // nullopt only when neither property is set; a window that publishes a font but no flags gets 0,
  // since an absent property reads as null.
  if (!::GetPropW(hwnd, kTextFlags) && !::GetPropW(hwnd, kFontHeight)) return std::nullopt;
  return static_cast<UINT>(reinterpret_cast<uintptr_t>(::GetPropW(hwnd, kTextFlags)));
}

using Font = ui::UniqueFont;
using MemoryDC = std::unique_ptr<std::remove_pointer_t<HDC>, CloseWith<::DeleteDC>>;

// The control's font, made in this process.
Font FontOf(HWND hwnd) {
  LOGFONTW font{};
  // A nonzero height property means the window published its font: the weight is in the low 16
  // bits of the style, italic in bit 16 and underline in bit 17, so 0x102BC is weight 700 italic.
  if (const auto height = reinterpret_cast<uintptr_t>(::GetPropW(hwnd, kFontHeight))) {
    const auto style = reinterpret_cast<uintptr_t>(::GetPropW(hwnd, kFontStyle));
    const auto atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(::GetPropW(hwnd, kFontFace)));
    // A negative height asks GDI for the character height rather than the cell height.
    font.lfHeight = -static_cast<LONG>(height);
    font.lfWeight = static_cast<LONG>(style & 0xFFFF);
    font.lfItalic = (style & 0x10000) != 0;
    font.lfUnderline = (style & 0x20000) != 0;
    font.lfCharSet = DEFAULT_CHARSET;
    ::GlobalGetAtomNameW(atom, font.lfFaceName, LF_FACESIZE);
    return Font(::CreateFontIndirectW(&font));
  }
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  auto handle = reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
  // A WM_GETFONT handle is usable only inside its own process, and a null one means the system
  // font, so both other cases fall through.
  if (pid == ::GetCurrentProcessId() && handle && ::GetObjectW(handle, sizeof font, &font))
    return Font(::CreateFontIndirectW(&font));
  // A window of another process that does not say: the system font it would use.
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  return Font(::CreateFontIndirectW(&font));
}

unsigned ScreenDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  return static_cast<unsigned>(dpi);
}

std::wstring Describe(const TextControl& c) {
  // Texts over 60 characters become their first 57 plus three dots, 60 in all.
  std::wstring text = c.text.size() > 60 ? c.text.substr(0, 57) + L"..." : c.text;
  return ClassName(c.hwnd) + L" \"" + text + L"\"";
}

std::wstring Size(int w, int h) { return std::to_wstring(w) + L"x" + std::to_wstring(h); }

// The text's size in the control's font, as drawn; for wrapping text, at `width`.
SIZE Needed(HDC dc, const TextControl& c, UINT flags, int width) {
  return ui::DrawnTextSize(dc, c.text, flags, width);
}

void CheckFit(const TextControl& c, unsigned dpi, std::vector<std::wstring>& problems) {
  // Scales 96-DPI pixels to dpi; at 144, scale(6) is 9.
  const auto scale = [dpi](int value) { return ::MulDiv(value, static_cast<int>(dpi), 96); };
  RECT client{};
  ::GetClientRect(c.hwnd, &client);
  const LONG style = ::GetWindowLongW(c.hwnd, GWL_STYLE);
  const UINT buttonFlags = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  MemoryDC dc(::CreateCompatibleDC(nullptr));
  const Font font = FontOf(c.hwnd);
  ui::SelectScope selected(dc.get(), font.get());
  int width = client.right, height = client.bottom;
  SIZE needed{};
  const wchar_t* within = L"";
  switch (c.kind) {
    case Kind::Label: {
      // A label that published no flags is measured as one line without prefix handling.
      const UINT flags = PublishedFlags(c.hwnd).value_or(DT_NOPREFIX | DT_SINGLELINE);
      if (flags & (DT_PATH_ELLIPSIS | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) return;  // shortened to what fits
      if (style & WS_TABSTOP) {
        // A label that takes the focus draws its focus rectangle along its
        // edge: the dotted line and a pixel's gap on every side before the text.
        width -= 4;
        height -= 4;
        within = L" inside its focus rectangle";
      }
      needed = Needed(dc.get(), c, flags, width);
      break;
    }
    case Kind::PushButton:
      // The system draws a button's text inside its edge and focus rectangle.
      width -= scale(6);
      // At 144 DPI this takes 9 px of width and 6 px of height.
      height -= scale(4);
      needed = Needed(dc.get(), c, buttonFlags, width);
      break;
    case Kind::CheckBox:
      // The box and the gap after it come before the text.
      width -= scale(13) + scale(4);
      needed = Needed(dc.get(), c, buttonFlags, width);
      break;
    case Kind::Static: {
      const LONG type = style & SS_TYPEMASK;
      const bool oneLine = type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE;
      needed = Needed(dc.get(), c, (oneLine ? DT_SINGLELINE : DT_WORDBREAK) | DT_NOPREFIX, width);
      break;
    }
    case Kind::Edit:
      // An edit scrolls its text; one line has to be tall enough.
      needed = Needed(dc.get(), c, DT_SINGLELINE, width);
      // Zeroing the width leaves only the height to compare.
      needed.cx = 0;
      break;
    case Kind::None:
      break;
  }
  // Either dimension alone over the space is a problem, e.g. needing 120x16 in 100x20.
  if (needed.cx > width || needed.cy > height)
    problems.push_back(Describe(c) + L": text needs " + Size(needed.cx, needed.cy) + L", has " +
                       Size(width, height) + within);
}

void CheckInsideAncestors(const TextControl& c, HWND topLevel, std::vector<std::wstring>& problems) {
  // Walks from the nearest parent outward, comparing against each parent's client area mapped to
  // screen coordinates.
  for (HWND parent = ::GetParent(c.hwnd); parent; parent = ::GetParent(parent)) {
    RECT client{};
    ::GetClientRect(parent, &client);
    ::MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&client), 2);
    RECT inside{};
    ::IntersectRect(&inside, &c.screen, &client);
    if (!::EqualRect(&inside, &c.screen)) {
      // The figure is the largest overshoot on any side: a right edge at 210 against 200 reports
      // 10 px.
      const int right = c.screen.right - client.right, bottom = c.screen.bottom - client.bottom;
      problems.push_back(Describe(c) + L": cut by " +
                         (parent == topLevel ? L"the window" : ClassName(parent)) + L" (past its edge by " +
                         std::to_wstring(std::max<LONG>(
                             {right, bottom, client.left - c.screen.left, client.top - c.screen.top})) +
                         L" px)");
      // One report per control; the outer ancestors are not checked after the first cut.
      return;
    }
    if (parent == topLevel) return;
  }
}

}  // namespace

std::vector<std::wstring> LayoutProblems(HWND topLevel, unsigned dpi) {
  if (dpi == 0) dpi = ScreenDpi();
  std::vector<TextControl> controls;
  for (const auto& child : Children(topLevel)) {
    // Hidden controls and empty texts are skipped before their kind is looked up.
    if (!child.visible || child.text.empty()) continue;
    const Kind kind = KindOf(child.hwnd);
    if (kind == Kind::None) continue;
    RECT screen{};
    ::GetWindowRect(child.hwnd, &screen);
    controls.push_back({child.hwnd, kind, child.text, screen});
  }
  std::vector<std::wstring> problems;
  for (const auto& c : controls) {
    CheckFit(c, dpi, problems);
    CheckInsideAncestors(c, topLevel, problems);
  }
  // Each pair is tested once; rectangles that only share an edge do not intersect, since right and
  // bottom are exclusive.
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      RECT common{};
      if (::IntersectRect(&common, &controls[i].screen, &controls[j].screen))
        problems.push_back(Describe(controls[i]) + L" overlaps " + Describe(controls[j]));
    }
  }
  return problems;
}

}  // namespace velm::ui_driver
