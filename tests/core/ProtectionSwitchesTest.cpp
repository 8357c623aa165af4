// The tray's two switches: which caption a stored value shows, and what a
// click on a caption writes.
#include "client/core/ProtectionSwitches.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(ProtectionSwitches, CaptionForStoredValue) {
  struct Case {
    ProtectionSwitch which;
    int32_t stored;
    std::wstring_view caption;
  } cases[] = {
      {ProtectionSwitch::UserAccount, 1, L"Disable Velmora &User Account Protection"},
      {ProtectionSwitch::UserAccount, 0, L"Enable Velmora &User Account Protection"},
      {ProtectionSwitch::UserAccount, 5, L"Disable Velmora &User Account Protection"},  // any non-zero is on
      {ProtectionSwitch::UserAccount, -1, L"Disable Velmora &User Account Protection"},
      {ProtectionSwitch::AutoScan, 1, L"Disable &Automatic Anti-Malware Scanning"},
      {ProtectionSwitch::AutoScan, 0, L"Enable &Automatic Anti-Malware Scanning"},
  };
  for (const auto& c : cases) EXPECT_EQ(SwitchCaption(c.which, c.stored), c.caption) << c.stored;
  EXPECT_EQ(SwitchKey(ProtectionSwitch::UserAccount), L"Alerts");
  EXPECT_EQ(SwitchKey(ProtectionSwitch::AutoScan), L"RedAlerts");
}

TEST(ProtectionSwitches, ClickWritesWhatTheCaptionOffers) {
  using W = ProtectionSwitch;
  EXPECT_EQ(SwitchValueFor(W::UserAccount, L"Disable Velmora &User Account Protection"), 0);
  EXPECT_EQ(SwitchValueFor(W::UserAccount, L"Enable Velmora &User Account Protection"), 1);
  EXPECT_EQ(SwitchValueFor(W::AutoScan, L"Disable &Automatic Anti-Malware Scanning"), 0);
  EXPECT_EQ(SwitchValueFor(W::AutoScan, L"Enable &Automatic Anti-Malware Scanning"), 1);
  // Another switch's caption, one without its accelerator, or none: nothing to write.
  EXPECT_EQ(SwitchValueFor(W::AutoScan, L"Disable Velmora &User Account Protection"), std::nullopt);
  EXPECT_EQ(SwitchValueFor(W::UserAccount, L"Disable Velmora User Account Protection"), std::nullopt);
  EXPECT_EQ(SwitchValueFor(W::UserAccount, L""), std::nullopt);
}

}  // namespace
}  // namespace velm
