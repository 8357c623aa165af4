#pragma once
// What a screen reader is told about a control, as plain data: its role (the
// system's role numbers), the name read for it, and access keys ("&Continue"
// underlines C). Pure, so the tables are tested without a window.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::ui {

enum class AccessibleRole {
  Standard,  // whatever the system's object says
  Window,
  Dialog,
  Grouping,
  StaticText,
  Link,
  PushButton,
  CheckBox,
  RadioButton,
  PageTabList,
  List,
  ComboBox,
  ProgressBar,
  StatusBar,
  Graphic,
  Text,  // an edit's text
};

// The system's role number (ROLE_SYSTEM_*); 0 for Standard.
long RoleNumber(AccessibleRole role) noexcept;

// The text without its access-key marks: "&&" reads "&", a lone "&" goes.
std::wstring WithoutAccessKey(std::wstring_view text);
// The access key a text underlines (upper case), if any.
std::optional<wchar_t> AccessKeyOf(std::wstring_view text);
// One line per access key used by more than one of `texts`, and per text
// that has none: empty when every text has a key of its own.
std::vector<std::wstring> AccessKeyProblems(const std::vector<std::wstring>& texts);

// The name read for a line with a caption: "Publisher: Acme".
std::wstring CaptionedName(std::wstring_view caption, std::wstring_view text);

// A bar's position read as the rounded percentage of its range: "45%"; an
// empty range reads "0%", a position outside it is held to it.
std::wstring PercentText(int position, int minimum, int maximum);

}  // namespace velm::ui
