#pragma once
// Which word an alert sends for a button and its boxes, and when it must ask
// first. Pure, so every row of the answer tables is tested natively.
#include <optional>
#include <string_view>

namespace velm {

enum class AlertWarning { None, W1, W2, W3 };

struct AlertAnswer {
  AlertWarning warning = AlertWarning::None;
  // Sent at once when there is no warning, or after the warning's Yes.
  std::u16string_view word;
};

enum class PermissionButton { Continue, Cancel };
enum class MalwareButton { Kill, DoNothing };

AlertAnswer PermissionAnswer(PermissionButton button, bool alwaysAllow, bool alwaysDeny);
AlertAnswer MalwareAnswer(MalwareButton button, bool neverWarn);

// Texts of the warning boxes, titled "Warning".
inline constexpr std::u16string_view kWarningTitle = u"Warning";
std::u16string_view WarningText(AlertWarning warning);

}  // namespace velm
