/*
 * Maps each protection switch to its setting key and its two menu captions, so a caption read back
 * from the menu gives the value to store.
 */
#include "client/core/ProtectionSwitches.h"

namespace velm {
namespace {

struct Wording {
  std::wstring_view key, disable, enable;
};

constexpr Wording kUserAccount{L"Alerts", L"Disable Velmora &User Account Protection",
                               L"Enable Velmora &User Account Protection"};
constexpr Wording kAutoScan{L"RedAlerts", L"Disable &Automatic Anti-Malware Scanning",
                            L"Enable &Automatic Anti-Malware Scanning"};

// Any value other than UserAccount gets the scanning wording.
const Wording& Of(ProtectionSwitch which) {
  return which == ProtectionSwitch::UserAccount ? kUserAccount : kAutoScan;
}

}  // namespace

std::wstring_view SwitchKey(ProtectionSwitch which) { return Of(which).key; }

std::wstring_view SwitchCaption(ProtectionSwitch which, int32_t stored) {
  return stored == 0 ? Of(which).enable : Of(which).disable;
}

// Captions match exactly, ampersand included, so a relabelled caption yields nullopt and nothing
// is written.
std::optional<int32_t> SwitchValueFor(ProtectionSwitch which, std::wstring_view caption) {
  if (caption == Of(which).disable) return 0;
  if (caption == Of(which).enable) return 1;
  return std::nullopt;
}

}  // namespace velm
