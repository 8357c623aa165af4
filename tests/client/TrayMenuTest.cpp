// The tray icon's menu, end to end under Wine: the real client, chosen
// through the icon's menu as a user does, checked in the settings file and
// at the service stand-in.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "client/settings/BWListsRoutines.h"
#include "client/settings/CryptedConfig.h"
#include "shared/AppFolders.h"
#include "shared/DriverConsts.h"
#include "shared/WinHandle.h"
#include "testbed/harness/ClientSuite.h"
#include "testbed/uidriver/UiDriver.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;
using standin::ControlsWithCode;

constexpr wchar_t kOptions[] = L"Velmora Settings";
// The options window's pages, as its tab control numbers them.
enum Page { kStatus = 0, kOnlineUpdates = 1, kAllowList = 2, kDenyList = 3, kAbout = 4 };

std::wstring SettingsFile() { return DataFolder() + L"settings.dat"; }

HWND ChildOfClass(HWND parent, const wchar_t* className) {
  for (const auto& c : ud::Children(parent))
    if (c.className == className) return c.hwnd;
  return nullptr;
}

// The page the options window shows, or -1.
int ShownPage(HWND options) {
  HWND tabs = ChildOfClass(options, WC_TABCONTROLW);
  DWORD_PTR page = static_cast<DWORD_PTR>(-1);
  if (!tabs || !::SendMessageTimeoutW(tabs, TCM_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &page)) return -1;
  return static_cast<int>(page);
}

// "Alerts" 5 (on, though not 1) and no "RedAlerts" (on by default).
void WriteStartSettings() {
  ::CreateDirectoryW(DataFolder().c_str(), nullptr);
  ::DeleteFileW(SettingsFile().c_str());
  TCryptedConfig config(SettingsFile());
  config.WriteInteger(kSectionCommon, L"Alerts", 5);
}

// What the service does after an "always" answer, as another program: the
// file as it is now, one entry more.
void ServiceKeeps(std::wstring_view section, const BWListEntry& entry) {
  TCryptedConfig service(SettingsFile());
  BWList list;
  ReadBWList(section, list, service);
  list.push_back(entry);
  service.Update([&](TCryptedConfig& s) {
    s.RemoveSection(section);
    SetBWList(section, list, s);
  });
}

BWList StoredList(std::wstring_view section) {
  BWList list;
  ReadBWList(section, list, TCryptedConfig(SettingsFile()));
  return list;
}

void ClearLists() {
  TCryptedConfig(SettingsFile()).Update([](TCryptedConfig& s) {
    s.RemoveSection(kTrustedSection);
    s.RemoveSection(kNotTrustedSection);
  });
}

std::optional<int32_t> Stored(const wchar_t* key) {
  TCryptedConfig config(SettingsFile());
  if (!config.ValueExists(kSectionCommon, key)) return std::nullopt;
  return config.ReadInteger(kSectionCommon, key, -1);
}

class TrayMenuTest : public ClientSuite {
 protected:
  static void SetUpTestSuite() {
    WriteStartSettings();
    StartSuite(ClientFolder(L"tray"));
  }
  static void TearDownTestSuite() {
    EndSuite();
    ::DeleteFileW(SettingsFile().c_str());
  }

  static size_t SettingsUpdatedCount() {
    size_t n = 0;
    for (const auto& text : service_->ReceivedTexts(0)) n += text == "SETTINGS_UPDATED";
    return n;
  }

  // Chooses a switch and waits for its one notification; a second one would
  // show within the grace time. `whileOpen` runs once the menu is open,
  // before the choice.
  void Flip(TrayItem item, const std::function<void()>& whileOpen = {}) {
    const size_t before = SettingsUpdatedCount();
    if (whileOpen) {
      ASSERT_TRUE(ud::OpenTrayMenu(client_->pid(), 10000));
      whileOpen();
      ASSERT_TRUE(ud::ChooseMenuItemAt(static_cast<int>(item), 10000));
    } else {
      ASSERT_TRUE(ChooseTrayItem(client_->pid(), item));
    }
    ASSERT_TRUE(WaitUntil([&] { return SettingsUpdatedCount() > before; }, 10000));
    ::Sleep(500);
    EXPECT_EQ(SettingsUpdatedCount(), before + 1) << "exactly one SETTINGS_UPDATED per click";
  }

  // The options window, visible and on `page`.
  HWND WaitForOptionsOn(int page) {
    HWND options = client_->WaitForVisible(kOptions, 10000);
    EXPECT_NE(options, nullptr);
    EXPECT_TRUE(options && WaitUntil([&] { return ShownPage(options) == page; }, 5000))
        << "page " << ShownPage(options) << ", expected " << page;
    return options;
  }
  void CloseOptions(HWND options) {
    ud::PressKey(options, VK_ESCAPE);
    EXPECT_TRUE(ud::WaitUntilHidden(options, 5000));
  }
};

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
  // The service keeps a program on a list while the menu is open (opening
  // it read the file); the client's write of the switch must not put its
  // older copy over it.
  Flip(TrayItem::UserAccountSwitch, [] { ServiceKeeps(kTrustedSection, {L"c:\\tools\\kept.exe", {1, 2}}); });
  EXPECT_EQ(StoredList(kTrustedSection), (BWList{{L"c:\\tools\\kept.exe", {1, 2}}}));
  Flip(TrayItem::UserAccountSwitch);  // back to where it was
  ClearLists();
}

TEST_F(TrayMenuTest, OkInTheOptionsWindowKeepsWhatWasDecidedWhileItWasOpen) {
  // An alert is up; the user opens the lists from it...
  const size_t answers = service_->Received(0).size();
  ASSERT_TRUE(service_->SendMessage({0}, {"TRANSFER_ALERT", "64", "C:\\x\\always.exe"}));
  HWND alert = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (alert = client_->VisibleAlert(true)) != nullptr; }));
  ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
  ud::ClickAt(ud::FindChildByText(alert, L"Manage lists of allowed and denied items"));
  HWND options = WaitForOptionsOn(kAllowList);
  ASSERT_NE(options, nullptr);
  // ...answers the alert with "always allow", which the service keeps on the
  // allow list...
  ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
  HWND always = ud::FindChildByText(alert, L"Always allow every action of this program");
  ud::Click(always);
  ASSERT_TRUE(WaitUntil([&] { return ud::IsChecked(always); }, 3000));
  ud::Click(ud::FindChildByText(alert, L"Continue"));
  ASSERT_TRUE(WaitUntil([&] { return service_->Received(0).size() > answers; }, 5000));
  EXPECT_EQ(service_->ReceivedTexts(0).back(), "ALLOW_IT_ALWAYS");
  ServiceKeeps(kTrustedSection, {L"c:\\x\\always.exe", {5, 6}});
  // ...switches scanning off from the tray menu...
  const auto redAlerts = Stored(L"RedAlerts");
  Flip(TrayItem::AutoScanSwitch);
  const auto flipped = Stored(L"RedAlerts");
  ASSERT_NE(flipped, redAlerts);
  // ...and presses OK in the options window, which it had left as it was.
  options = client_->WaitForVisible(kOptions, 5000);
  ASSERT_NE(options, nullptr);
  const size_t before = SettingsUpdatedCount();
  ud::Click(ud::FindChildByText(options, L"OK"));
  ASSERT_TRUE(ud::WaitUntilHidden(options, 5000));
  ASSERT_TRUE(WaitUntil([&] { return SettingsUpdatedCount() > before; }, 5000));
  EXPECT_EQ(StoredList(kTrustedSection), (BWList{{L"c:\\x\\always.exe", {5, 6}}})) << "the decision stays";
  EXPECT_EQ(Stored(L"RedAlerts"), flipped) << "the switch is not put back";
  Flip(TrayItem::AutoScanSwitch);  // back to where it was
  ClearLists();
}

TEST_F(TrayMenuTest, AnOptionsWindowThatCannotReadTheSettingsDoesNotShow) {
  const size_t before = SettingsUpdatedCount();
  {
    // Another program holds the file, sharing nothing, while Options is chosen.
    UniqueHandle held(::CreateFileW(SettingsFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::Options));
    const std::wstring text = ud::AnswerMessageBox(L"Velm Alert", L"OK", 20000);
    EXPECT_FALSE(text.empty()) << "the error is reported";
    EXPECT_EQ(client_->Window(kOptions, true), nullptr) << "no window with lists it never read";
  }
  ::Sleep(500);
  EXPECT_EQ(client_->Window(kOptions, true), nullptr);
  EXPECT_EQ(SettingsUpdatedCount(), before);
  // Once the file can be read, Options shows the window.
  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::Options));
  HWND options = WaitForOptionsOn(kStatus);
  ASSERT_NE(options, nullptr);
  CloseOptions(options);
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

TEST_F(TrayMenuTest, OptionsAndAboutOpenOneWindowOnTheirPages) {
  // A double click on the icon runs the default item, Options.
  ASSERT_TRUE(ud::DoubleClickTrayIcon(client_->pid(), 10000));
  HWND options = WaitForOptionsOn(kStatus);
  ASSERT_NE(options, nullptr);
  // About while it is open only switches the page of the same window.
  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::About));
  EXPECT_EQ(WaitForOptionsOn(kAbout), options);
  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::Options));
  EXPECT_EQ(WaitForOptionsOn(kStatus), options);
  CloseOptions(options);
  // From hidden, About opens it on its page.
  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::About));
  EXPECT_EQ(WaitForOptionsOn(kAbout), options);
  CloseOptions(options);
}

TEST_F(TrayMenuTest, TheAlertsListsLinkOpensTheAllowList) {
  for (const std::string request :
       {"TRANSFER_ALERT 64 C:\\x\\a.exe", "TRANSFER_RED_ALERT C:\\x\\bad.exe Trojan.X High"}) {
    SCOPED_TRACE(request);
    const size_t answers = service_->Received(0).size();
    ASSERT_TRUE(service_->SendWords({0}, request));
    const bool permission = request.starts_with("TRANSFER_ALERT");
    HWND alert = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (alert = client_->VisibleAlert(permission)) != nullptr; }));
    ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
    ud::ClickAt(ud::FindChildByText(alert, L"Manage lists of allowed and denied items"));
    HWND options = WaitForOptionsOn(kAllowList);
    ASSERT_NE(options, nullptr);
    CloseOptions(options);
    // The question is still on screen, with its taskbar entry and the
    // activation back, and is answered as usual.
    EXPECT_TRUE(ud::IsVisible(alert));
    EXPECT_TRUE(ud::IsVisible(::GetWindow(alert, GW_OWNER))) << "the alert lost its taskbar entry";
    EXPECT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == alert; }, 2000));
    ud::Click(ud::FindChildByText(alert, permission ? L"Continue" : L"Kill program"));
    EXPECT_TRUE(WaitUntil([&] { return service_->Received(0).size() > answers; }, 5000));
    EXPECT_TRUE(ud::WaitUntilHidden(alert, 5000));
  }
}

TEST_F(TrayMenuTest, OkInTheOptionsWindowSavesOnceAndNotifiesOnce) {
  const size_t before = SettingsUpdatedCount();
  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::Options));
  HWND options = WaitForOptionsOn(kStatus);
  ASSERT_NE(options, nullptr);
  const auto stored = Stored(L"Alerts");
  ASSERT_TRUE(stored.has_value());
  // The pair's link label is the state not shown.
  ud::ClickAt(ud::FindChildByText(options, *stored ? L"Off" : L"On"));
  ::Sleep(200);
  ud::Click(ud::FindChildByText(options, L"OK"));
  ASSERT_TRUE(ud::WaitUntilHidden(options, 5000));
  ASSERT_TRUE(WaitUntil([&] { return SettingsUpdatedCount() > before; }, 5000));
  ::Sleep(500);
  EXPECT_EQ(SettingsUpdatedCount(), before + 1);
  EXPECT_EQ(Stored(L"Alerts"), *stored ? 0 : 1);
  // Cancel sends nothing and keeps the file.
  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::Options));
  options = WaitForOptionsOn(kStatus);
  ud::ClickAt(ud::FindChildByText(options, *stored ? L"On" : L"Off"));
  ud::Click(ud::FindChildByText(options, L"Cancel"));
  ASSERT_TRUE(ud::WaitUntilHidden(options, 5000));
  ::Sleep(500);
  EXPECT_EQ(SettingsUpdatedCount(), before + 1);
  EXPECT_EQ(Stored(L"Alerts"), *stored ? 0 : 1);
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
