/*
 * Turns a pipe-separated filter into the NUL-separated list the common dialog reads, then shows
 * the system open-file dialog with it and returns the chosen path. Execute builds the filter and
 * the path buffer locally for each showing. Cancelling and failing both give nullopt, but only a
 * failure is logged.
 */
#include "ui/FileDialog.h"

#include <commdlg.h>

#include <vector>

#include "shared/DecimalText.h"
#include "shared/Logger.h"

namespace velm::ui {

std::wstring FileDialogFilter(std::wstring_view filter) {
  std::wstring out(filter);
  for (wchar_t& c : out) {
    // Each '|' becomes a NUL, so "A|*.a" ends as "A\0*.a\0\0" after the two pushes below.
    if (c == L'|') c = L'\0';
  }
  // The first NUL ends the last pattern and the second ends the whole list; the terminator from
  // c_str() adds one more.
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

std::optional<std::wstring> OpenDialog::Execute(HWND owner) const {
  // Room for a long path; the dialog reports a longer one as an error.
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring filter = FileDialogFilter(filter_);
  OPENFILENAMEW open{};
  open.lStructSize = sizeof open;
  open.hwndOwner = owner;
  open.lpstrFilter = filter.c_str();
  open.nFilterIndex = 1;
  open.lpstrFile = file.data();
  open.nMaxFile = static_cast<DWORD>(file.size());
  open.lpstrTitle = title_.c_str();
  open.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
               OFN_ENABLESIZING;
  if (::GetOpenFileNameW(&open)) return std::wstring(file.data());
  // CommDlgExtendedError returns 0 when the user simply cancelled, so only real failures reach the
  // log.
  if (const DWORD error = ::CommDlgExtendedError(); error != 0) {
    LogMessage(L"The open-file dialog failed with " + DecimalText(error), L"OpenDialog.Execute");
  }
  return std::nullopt;
}

}  // namespace velm::ui
