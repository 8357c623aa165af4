#pragma once
// The tray menu's two protection switches: the caption each shows for a
// stored setting, and what a click on a caption writes back. The caption as
// shown when the menu opened decides, so a setting changed meanwhile by
// another program is not flipped the wrong way.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velm {

enum class ProtectionSwitch { UserAccount, AutoScan };

inline constexpr std::wstring_view kSwitchSection = L"Common";

// The integer setting behind a switch ("Alerts", "RedAlerts"); default 1.
std::wstring_view SwitchKey(ProtectionSwitch which);
// The caption for a stored value: 0 is off and offers "Enable …", any other
// value is on and offers "Disable …".
std::wstring_view SwitchCaption(ProtectionSwitch which, int32_t stored);
// The value a click on `caption` writes (0 for "Disable …", 1 for
// "Enable …"); nullopt for a caption that is neither.
std::optional<int32_t> SwitchValueFor(ProtectionSwitch which, std::wstring_view caption);

}  // namespace velm
