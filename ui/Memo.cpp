/*
 * Drives a system multi-line EDIT control. Lines are read back by splitting the whole window text,
 * and every append or replacement goes through ReplaceFrom, which selects from a character offset
 * to the end of the text and replaces that selection, then scrolls the caret into view.
 * ControlColor supplies the window colour with the font's colour, and HandleMessage trims the
 * dialog codes so the form's keys keep working.
 */
#include "ui/Memo.h"

#include <windowsx.h>

namespace velm::ui {

Memo::Memo(Container& parent, const Bounds& bounds, bool readOnly)
    : WindowControl(parent, bounds,
                    {.className = L"EDIT",
                     .ownClass = false,
                     .style = ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL | WS_VSCROLL | WS_TABSTOP |
                              (readOnly ? static_cast<DWORD>(ES_READONLY) : 0u),
                     .exStyle = WS_EX_CLIENTEDGE},
                    L""),
      readOnly_(readOnly) {}

void Memo::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  // readOnly_ is kept beside the window style because HandleMessage reads it to decide which keys
  // the box gives up.
  Edit_SetReadOnly(Handle(), readOnly);
}

std::vector<std::wstring> Memo::Lines() const { return SplitLines(Text()); }

std::wstring Memo::LastLine() const {
  const std::vector<std::wstring> lines = Lines();
  return lines.empty() ? std::wstring() : lines.back();
}

void Memo::ReplaceFrom(std::size_t start, std::wstring_view text) {
  const std::wstring copy(text);
  const int length = ::GetWindowTextLengthW(Handle());
  // start is a character offset into the text as Text() returns it, each line break counting as
  // two characters.
  Edit_SetSel(Handle(), static_cast<int>(start), length);
  Edit_ReplaceSel(Handle(), copy.c_str());
  // The newest line stays in view.
  Edit_ScrollCaret(Handle());
}

void Memo::AddLine(std::wstring_view line) {
  const auto length = static_cast<std::size_t>(::GetWindowTextLengthW(Handle()));
  // The break goes before the line only when the box already holds text, so an empty box gets no
  // blank first line: "a" followed by AddLine("b") becomes "a\r\nb".
  std::wstring text = length > 0 ? L"\r\n" : L"";
  text += line;
  ReplaceFrom(length, text);
}

void Memo::SetLastLine(std::wstring_view line) {
  const std::wstring text = Text();
  // find_last_of matches either \r or \n; with \r\n breaks the last match is the \n, so the
  // replacement starts just after the whole break, and with no break at all it replaces the entire
  // text from 0.
  const std::size_t lastBreak = text.find_last_of(L"\r\n");
  ReplaceFrom(lastBreak == std::wstring::npos ? 0 : lastBreak + 1, line);
}

void Memo::Clear() { SetText(L""); }

HBRUSH Memo::ControlColor(HDC dc) {
  ::SetTextColor(dc, ToColorRef(Font().color));
  ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
  // A brush from GetSysColorBrush belongs to the system and is not freed by the caller.
  return ::GetSysColorBrush(COLOR_WINDOW);
}

LRESULT Memo::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETDLGCODE) {
    // A multi-line box wants every key; Escape still belongs to the form's
    // cancel button, and a read-only box leaves Tab and Enter to the form too.
    LRESULT code = DefaultProc(message, wParam, lParam);
    // lParam can be null when the query comes with no message, so the key checks below fall back
    // to false.
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    const bool escape = msg && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE;
    if (escape || readOnly_) code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    return code;
  }
  return DefaultProc(message, wParam, lParam);
}

}  // namespace velm::ui
