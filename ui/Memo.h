#pragma once
// A multi-line text box (the system's EDIT class) that holds lines: a log a
// program appends to, or text the user edits. It is painted in the system's
// window colour, never in its container's, also when read-only (where the
// system asks for the colour of a static control).
#include <string>
#include <string_view>
#include <vector>

#include "ui/Control.h"
#include "ui/TextLines.h"

namespace velm::ui {

class Memo : public WindowControl {
 public:
  AccessibleRole KindRole() const override { return AccessibleRole::Text; }
  // Named by its caption (SetAccessibleCaption); what it holds is its value,
  // which the system's object of an edit reads.
  std::wstring AccessibleText() const override { return {}; }
  Memo(Container& parent, const Bounds& bounds, bool readOnly = true);

  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool readOnly);

  // The lines as the box holds them, split at line breaks (not at wrapping).
  std::vector<std::wstring> Lines() const;
  std::size_t LineCount() const { return Lines().size(); }
  std::wstring LastLine() const;
  void AddLine(std::wstring_view line);
  // Replaces the last line; adds the line to an empty box.
  void SetLastLine(std::wstring_view line);
  void Clear();

  HBRUSH ControlColor(HDC dc) override;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void ReplaceFrom(std::size_t start, std::wstring_view text);

  bool readOnly_;
};

}  // namespace velm::ui
