// The tray icon's menu, end to end under Wine: the real client, chosen
// through the icon's menu as a user does, checked in the settings file and
// at the service stand-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "client/settings/CryptedConfig.h"
#include "shared/AppFolders.h"
#include "shared/DriverConsts.h"
#include "testbed/uidriver/UiDriver.h"
#include "tests/client/ClientFixture.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;
using standin::ControlsWithCode;

std::wstring SettingsFile() { return DataFolder() + L"settings.dat"; }

// "Alerts" 5 (on, though not 1) and no "RedAlerts" (on by default).
void WriteStartSettings() {
  ::CreateDirectoryW(DataFolder().c_str(), nullptr);
  ::DeleteFileW(SettingsFile().c_str());
  TCryptedConfig config(SettingsFile());
  config.WriteInteger(kSectionCommon, L"Alerts", 5);
}

std::optional<int32_t> Stored(const wchar_t* key) {
  TCryptedConfig config(SettingsFile());
  if (!config.ValueExists(kSectionCommon, key)) return std::nullopt;
  return config.ReadInteger(kSectionCommon, key, -1);
}

class TrayMenuTest : public ClientTest {
 protected:
  static void SetUpTestSuite() {
    DriverSuite::SetUpTestSuite();
    WriteStartSettings();
    service_ = new StandIn();
    client_ = new ClientProcess(ClientFolder(L"tray"));
    if (service_->Command("wait-client 1 20000").substr(0, 2) != "OK")
      throw std::runtime_error("the client did not connect");
  }
  static void TearDownTestSuite() {
    delete client_;
    delete service_;
    ::DeleteFileW(SettingsFile().c_str());
    DriverSuite::TearDownTestSuite();
  }

  static size_t SettingsUpdatedCount() {
    size_t n = 0;
    for (const auto& block : service_->Received("0"))
      n += block.find("text=\"SETTINGS_UPDATED\"") != std::string::npos;
    return n;
  }

  // Chooses a switch and waits for its one notification; a second one would
  // show within the grace time.
  void Flip(TrayItem item) {
    const size_t before = SettingsUpdatedCount();
    ASSERT_TRUE(ChooseTrayItem(client_->pid(), item));
    ASSERT_TRUE(WaitUntil([&] { return SettingsUpdatedCount() > before; }, 10000));
    ::Sleep(500);
    EXPECT_EQ(SettingsUpdatedCount(), before + 1) << "exactly one SETTINGS_UPDATED per click";
  }

  static StandIn* service_;
  static ClientProcess* client_;
};

StandIn* TrayMenuTest::service_ = nullptr;
ClientProcess* TrayMenuTest::client_ = nullptr;

TEST_F(TrayMenuTest, EachSwitchClickWritesTheOtherStateAndNotifiesOnce) {
  // "Alerts" 5 counts as on, so the menu offers Disable: the click writes 0.
  Flip(TrayItem::UserAccountSwitch);
  EXPECT_EQ(Stored(L"Alerts"), 0);
  // The next opening offers Enable.
  Flip(TrayItem::UserAccountSwitch);
  EXPECT_EQ(Stored(L"Alerts"), 1);
  // A missing "RedAlerts" is on: Disable, then Enable.
  EXPECT_EQ(Stored(L"RedAlerts"), std::nullopt);
  Flip(TrayItem::AutoScanSwitch);
  EXPECT_EQ(Stored(L"RedAlerts"), 0);
  EXPECT_EQ(Stored(L"Alerts"), 1) << "one switch leaves the other alone";
  Flip(TrayItem::AutoScanSwitch);
  EXPECT_EQ(Stored(L"RedAlerts"), 1);
}

TEST_F(TrayMenuTest, ASwitchKeepsWhatAnotherProgramWroteMeanwhile) {
  // The service keeps a program on a list while the client runs; the
  // client's write of a switch must not put its older copy over it.
  {
    TCryptedConfig other(SettingsFile());
    other.WriteString(L"Trusted", L"Count", L"1");
    other.WriteString(L"Trusted", L"Item0", L"C:\\Tools\\kept.exe");
  }
  Flip(TrayItem::UserAccountSwitch);
  TCryptedConfig after(SettingsFile());
  EXPECT_EQ(after.ReadString(L"Trusted", L"Item0", L""), L"C:\\Tools\\kept.exe");
  Flip(TrayItem::UserAccountSwitch);  // back to where it was
}

TEST_F(TrayMenuTest, AMenuClosedWithoutAChoiceChangesNothing) {
  const size_t before = SettingsUpdatedCount();
  const auto alerts = Stored(L"Alerts");
  ASSERT_TRUE(ud::OpenTrayMenu(client_->pid(), 10000));
  HWND menu = ud::OpenMenuWindow();
  ASSERT_NE(menu, nullptr);
  ::Sleep(300);  // drawn; the screenshot shows the order, the bold default and the ellipsis
  EXPECT_FALSE(SaveScreenshot(menu, L"tray-menu").empty());
  ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_TRUE(WaitUntil([] { return ud::OpenMenuWindow() == nullptr; }, 5000));
  ::Sleep(500);
  EXPECT_EQ(SettingsUpdatedCount(), before);
  EXPECT_EQ(Stored(L"Alerts"), alerts);
}

// Exit ends the client, so it has a client of its own.
TEST_F(ClientTest, ExitTellsTheDriverBeforeTheClientEnds) {
  ClientProcess client(ClientFolder(L"tray-exit"));
  ASSERT_TRUE(WaitForLog("Velmora device found"));
  ASSERT_TRUE(ChooseTrayItem(client.pid(), TrayItem::Exit));
  const auto code = client.Wait(15000);
  ASSERT_TRUE(code.has_value()) << "the client ended";
  EXPECT_EQ(*code, 0u);
  EXPECT_EQ(ControlsWithCode(standin::ReadRecord(), IOCTL_CLIENT_EXIT).size(), 1u);
}

}  // namespace
}  // namespace velm::test
