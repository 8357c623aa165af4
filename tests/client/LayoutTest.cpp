// Both alerts filled with the longest texts the service can make them show,
// checked for clipped and overlapping text at 96 and at 144 DPI, with a
// screenshot of each.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "testbed/harness/ClientSuite.h"
#include "testbed/support/ScreenDpi.h"
#include "testbed/uidriver/LayoutCheck.h"
#include "testbed/uidriver/UiDriver.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;

using alert_controls::kAppTitle;

// A path as one quoted word of a stand-in command.
std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

class LayoutTest : public ClientTest, public testing::WithParamInterface<DWORD> {
 protected:
  HWND Request(ServiceStandIn& service, ClientProcess& client, const std::string& fields) {
    const auto reply = service.SendWords({0}, fields);
    EXPECT_TRUE(reply) << reply;
    const bool permission = !fields.starts_with("TRANSFER_RED_ALERT");
    HWND window = nullptr;
    WaitUntil([&] { return (window = client.VisibleAlert(permission)) != nullptr; });
    EXPECT_TRUE(WaitUntilAlertTakesInput(window));
    return window;
  }
};

TEST_P(LayoutTest, BothAlertsShowTheirLongestTextsWhole) {
  const DWORD dpi = GetParam();
  ScreenDpi screen(dpi);
  const std::wstring suffix = screen.NameSuffix();
  ServiceStandIn service;
  ClientProcess client(ClientFolder(L"layout"));
  ASSERT_TRUE(service.WaitClient(1, 20000));

  const std::string fixture = Narrow(BinFolder()) + "versioned_fixture.exe";
  // Near the longest path the system takes, with a word longer than a line.
  const std::string longPath =
      "C:\\Program Files (x86)\\Fixture Works GmbH\\Fixture Tool Deluxe Professional Edition\\"
      "Components\\Shared Extensions And Plugins\\VeryLongFolderNameWithoutAnySpacesInsideIt_0123456789\\"
      "Another Folder\\fixture-tool-deluxe-helper-service.exe";
  struct Case {
    const char* name;
    std::string request;
    bool permission;
    bool identity = false;  // the fixture's version block fills title and publisher
  } cases[] = {
      // The longest descriptions: the registry key, then the system-critical folder.
      {"permission-alert", "TRANSFER_ALERT 128 \"" + Escaped(fixture) + "\"", true, true},
      {"permission-alert-folder", "TRANSFER_ALERT 64 \"" + Escaped(fixture) + "\"", true, true},
      {"permission-alert-long-path", "TRANSFER_ALERT 128 \"" + Escaped(longPath) + "\"", true},
      {"known-malware-alert",
       "TRANSFER_RED_ALERT \"" + Escaped(fixture) + "\" Trojan-Downloader.Win32.Generic.Fixture High", false,
       true},
      {"known-malware-alert-long",
       "TRANSFER_RED_ALERT \"" + Escaped(longPath) +
           "\" Trojan-PSW.Win32.OnlineGames.VeryLongFamilyNameOfTheThreat.Variant.xyz Critical",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND alert = Request(service, client, c.request);
    ASSERT_NE(alert, nullptr);
    // The program's identity arrives from a lookup off the main thread.
    if (c.identity) {
      EXPECT_TRUE(WaitUntil(
          [&] { return ud::Text(::GetDlgItem(alert, kAppTitle)) == L"Fixture Tool Deluxe"; }, 10000));
    }
    const std::string name = c.name;
    SaveScreenshot(alert, std::wstring(name.begin(), name.end()) + suffix);
    const auto problems = ud::LayoutProblems(alert, dpi);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    ud::PressKey(alert, c.permission ? VK_ESCAPE : VK_RETURN);
    ASSERT_TRUE(ud::WaitUntilHidden(alert, 5000));
  }
  if (dpi != 96) {
    // The window really grew: the setting reached the client.
    HWND main = client.Window(kAlertCaption);
    RECT r{};
    ::GetClientRect(main, &r);
    EXPECT_GE(r.right, 455 * static_cast<LONG>(dpi) / 96 - 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Dpi, LayoutTest, testing::Values(96u, 144u));

}  // namespace
}  // namespace velm::test
