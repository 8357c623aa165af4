#pragma once
// The system's dialog for choosing one existing file to open.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace velm::ui {

// "Executable files (*.exe)|*.exe|All files (*.*)|*.*" as the dialog takes
// it: name and pattern pairs, each ended by a NUL, the whole by a second one.
std::wstring FileDialogFilter(std::wstring_view filter);

class OpenDialog {
 public:
  OpenDialog(std::wstring title, std::wstring filter)
      : title_(std::move(title)), filter_(std::move(filter)) {}

  const std::wstring& Title() const noexcept { return title_; }
  const std::wstring& Filter() const noexcept { return filter_; }

  // Shows the dialog over `owner` until the user closes it; the chosen file's
  // full path, or nothing when the user cancelled (or the dialog failed).
  std::optional<std::wstring> Execute(HWND owner) const;

 private:
  std::wstring title_;
  std::wstring filter_;
};

}  // namespace velm::ui
