// The client's windows without a mouse, end to end: Tab walks every window in
// reading order (Shift+Tab the reverse), links answer Enter and Space as a
// click does (held off by the alert's input guard like its buttons), On | Off
// switches by the arrow keys, and a screen reader gets each control's name and
// role from the running client.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "client/database/DbSignature.h"
#include "shared/AppFolders.h"
#include "testbed/harness/ClientSuite.h"
#include "testbed/harness/UpdateRun.h"
#include "testbed/support/ScreenDpi.h"
#include "testbed/uidriver/LayoutCheck.h"
#include "testbed/uidriver/UiDriver.h"
#include "tests/a11y/A11yChecks.h"
#include "ui/Accessibility.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;
using namespace a11y;

// Window titles the tests wait for; kListsLink is both the link's shown text and its expected
// accessible name.
constexpr wchar_t kOptions[] = L"Velmora Settings";
constexpr wchar_t kWizard[] = L"Database Update Wizard";
constexpr wchar_t kListsLink[] = L"Manage lists of allowed and denied items";

// The page the options window shows (its tab control's selection), or -1.
int ShownPage(HWND options) {
  // Only the first tab control found counts; a failed or timed-out query gives -1, as does a
  // window without one.
  for (const auto& c : ud::Children(options)) {
    if (c.className != WC_TABCONTROLW) continue;
    DWORD_PTR page = static_cast<DWORD_PTR>(-1);
    if (!::SendMessageTimeoutW(c.hwnd, TCM_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &page)) return -1;
    return static_cast<int>(page);
  }
  return -1;
}

class ClientKeyboardTest : public ClientSuite {
 protected:
  static void SetUpTestSuite() { StartSuite(ClientFolder(L"a11y")); }
  static void TearDownTestSuite() { EndSuite(); }

  // Counts the received texts equal to SETTINGS_UPDATED; callers take it before an action and
  // compare after.
  static size_t SettingsUpdatedCount() {
    size_t n = 0;
    for (const auto& text : service_->ReceivedTexts(0)) n += text == "SETTINGS_UPDATED";
    return n;
  }

  // The two requests differ in kind and file, so the same VisibleAlert(permission) lookup finds
  // the matching alert; failures are recorded with EXPECT and nullptr returned for the caller's
  // ASSERT_NE.
  HWND ShowAlert(bool permission) {
    const bool sent = !!service_->SendWords(
        {0}, permission ? "TRANSFER_ALERT 64 C:\\x\\a.exe" : "TRANSFER_RED_ALERT C:\\x\\bad.exe Trojan.X High");
    EXPECT_TRUE(sent);
    HWND alert = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (alert = client_->VisibleAlert(permission)) != nullptr; }));
    return alert;
  }

  // Waits out the alert's input guard before clicking, since the guard holds off its buttons, then
  // expects the alert gone within 5 seconds.
  void Answer(HWND alert, bool permission) {
    ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
    ud::Click(ud::FindChildByText(alert, permission ? L"Continue" : L"Kill program"));
    EXPECT_TRUE(ud::WaitUntilHidden(alert, 5000));
  }

};

// Each alert kind is shown, checked and answered before the next, so only one alert is up at a
// time.
TEST_F(ClientKeyboardTest, AlertsAreWalkedInReadingOrderAndReadWithNamesAndRoles) {
  for (const bool permission : {true, false}) {
    SCOPED_TRACE(permission ? "permission alert" : "known-malware alert");
    HWND alert = ShowAlert(permission);
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
    if (permission) {
      // The walk starts at the first check box; ExpectTabWalk then expects the stops after the
      // first in reverse under Shift+Tab.
      ExpectTabWalk(alert, ud::FindChildByText(alert, L"Always allow every action of this program"),
                    {L"Always &allow every action of this program", L"Always &deny every action of this program",
                     L"&Continue", L"Ca&ncel", kListsLink});
    } else {
      ExpectTabWalk(alert, ud::FindChildByText(alert, L"Never warn about this program again"),
                    {L"&Never warn about this program again", L"&Kill program", L"&Do nothing", kListsLink});
    }
    ExpectUniqueAccessKeys(alert);
    // The alert window's own accessible description carries its headline.
    const ud::AccessibleInfo window = ud::ReadAccessible(alert);
    EXPECT_EQ(window.description, permission ? L"Velmora needs your permission to continue"
                                             : L"Velmora identified malicious activity");
    // The two pictures have no text: the shield comes first, then the program's icon.
    std::vector<std::wstring> pictures;
    // Pictures are listed in child order, which must be the shield and then the program's icon.
    for (const auto& c : ud::Children(alert))
      if (c.className == L"VelmImage") pictures.push_back(ud::ReadAccessible(c.hwnd).name);
    EXPECT_EQ(pictures, (std::vector<std::wstring>{L"Velmora shield", L"Program icon"}));
    const auto text = [](std::wstring_view t) { return Expected{std::wstring(t), ROLE_SYSTEM_STATICTEXT}; };
    // Keys are Named values: text with its '&', or <class> for a control without text; values are
    // what a reader should say. Captioned values read with their caption, so the shown path
    // C:\x\a.exe reads as "Path: C:\x\a.exe".
    std::map<std::wstring, Expected> table = {
        {L"<VelmImage>", {L"*", ROLE_SYSTEM_GRAPHIC}},  // by name above
        {L"<VelmPanel>", {L"", ROLE_SYSTEM_CLIENT}},
        {kListsLink, {kListsLink, ROLE_SYSTEM_LINK}},
        {L"Unidentified publisher (not verified)", text(L"Publisher: Unidentified publisher (not verified)")},
        {L"Velmora helps stop unauthorized changes to your computer.",
         text(L"Velmora helps stop unauthorized changes to your computer.")},
    };
    if (permission) {
      table.insert({{L"Velmora needs your permission to continue", text(L"Velmora needs your permission to continue")},
                    {L"C:\\x\\a.exe", text(L"Path: C:\\x\\a.exe")},
                    {L"a.exe", text(L"Program: a.exe")},
                    {L"Always &allow every action of this program",
                     {L"Always allow every action of this program", ROLE_SYSTEM_CHECKBUTTON}},
                    {L"Always &deny every action of this program",
                     {L"Always deny every action of this program", ROLE_SYSTEM_CHECKBUTTON}},
                    {L"&Continue", {L"Continue", ROLE_SYSTEM_PUSHBUTTON}},
                    {L"Ca&ncel", {L"Cancel", ROLE_SYSTEM_PUSHBUTTON}},
                    {L"This program is going to write to the file situated in the system-critical folder:",
                     text(L"This program is going to write to the file situated in the system-critical folder:")},
                    {L"If you started this action, continue.", text(L"If you started this action, continue.")}});
    } else {
      // The known-malware alert adds its own rows; an empty label stands for the title line.
      table.insert({{L"Velmora identified malicious activity", text(L"Velmora identified malicious activity")},
                    {L"C:\\x\\bad.exe", text(L"Path: C:\\x\\bad.exe")},
                    {L"<VelmLabel>", text(L"")},  // no title: the file has no version block
                    {L"Publisher not verified", text(L"Publisher not verified")},
                    {L"&Never warn about this program again",
                     {L"Never warn about this program again", ROLE_SYSTEM_CHECKBUTTON}},
                    {L"&Kill program", {L"Kill program", ROLE_SYSTEM_PUSHBUTTON}},
                    {L"&Do nothing", {L"Do nothing", ROLE_SYSTEM_PUSHBUTTON}},
                    {L"Name from database of malicious programs:", text(L"Name from database of malicious programs:")},
                    {L"Trojan.X", text(L"Name from database of malicious programs: Trojan.X")},
                    {L"Level of danger:", text(L"Level of danger:")},
                    {L"High", text(L"Level of danger: High")}});
    }
    // Every visible control must be in this table, so a new control in either alert fails the test
    // until it gets a row.
    ExpectScreenReaderTable(alert, table);
    // Answered inside the loop so the next kind starts with no alert showing.
    Answer(alert, permission);
  }
}

// A second question arrives while the first is up; Enter on the link must be ignored while the
// re-armed guard runs, and once it ends Enter and Space must each open the options window on its
// allow list page.
TEST_F(ClientKeyboardTest, TheListsLinkAnswersEnterAndSpaceOnlyOnceTheInputGuardIsOver) {
  for (const bool permission : {true, false}) {
    SCOPED_TRACE(permission ? "permission alert" : "known-malware alert");
    HWND alert = ShowAlert(permission);
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
    HWND link = ud::FindChildByText(alert, kListsLink);
    ASSERT_TRUE(TabTo(alert, link));
    // Another question re-arms the guard with the focus still on the link: a
    // key meant for the old question opens nothing.
    const auto shown = [] { return CountContaining(ClientLog(), "before show"); };
    // Taken before sending, so the wait below sees the new question's log line, not the first
    // one's.
    const size_t count = shown();
    ASSERT_TRUE(service_->SendWords({0}, permission ? "TRANSFER_ALERT 64 C:\\x\\other.exe"
                                                    : "TRANSFER_RED_ALERT C:\\x\\other.exe Trojan.Y High"));
    ASSERT_TRUE(WaitUntil([&] { return shown() > count; }, 5000));
    // Pressed right after the new question shows, inside the guard; no options window may appear
    // within 1.5 seconds.
    ud::PressKey(alert, VK_RETURN);
    EXPECT_EQ(client_->WaitForVisible(kOptions, 1500), nullptr) << "the guard let a key open the lists";
    ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
    for (const UINT key : {VK_RETURN, VK_SPACE}) {
      SCOPED_TRACE(key == VK_RETURN ? "Enter" : "Space");
      // The focus is back where the user left it.
      ASSERT_TRUE(WaitUntil([&] { return ud::FocusOf(alert) == link; }, 5000));
      // One key per pass; the options window is closed again before the next key.
      ud::PressKey(alert, key);
      HWND options = client_->WaitForVisible(kOptions, 10000);
      ASSERT_NE(options, nullptr);
      // Page 2 is the allow list in the page order EveryOptionsPageIsWalkedInReadingOrder walks.
      EXPECT_TRUE(WaitUntil([&] { return ShownPage(options) == 2; }, 5000)) << "not on the allow list";
      ud::PressKey(options, VK_ESCAPE);
      ASSERT_TRUE(ud::WaitUntilHidden(options, 5000));
      // The alert must be in front again before the next key or the final answer.
      ASSERT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == alert; }, 5000));
    }
    Answer(alert, permission);
  }
}

// Found by class among all descendants; nullptr when absent.
HWND TabsOf(HWND options) {
  for (const auto& c : ud::Children(options))
    if (c.className == WC_TABCONTROLW) return c.hwnd;
  return nullptr;
}

// Every control the options window shows on any page, as a screen reader gets it.
std::map<std::wstring, Expected> OptionsTable() {
  const auto text = [](std::wstring_view t) { return Expected{std::wstring(t), ROLE_SYSTEM_STATICTEXT}; };
  const auto link = [](std::wstring_view t) { return Expected{std::wstring(t), ROLE_SYSTEM_LINK}; };
  const auto button = [](std::wstring_view t) { return Expected{std::wstring(t), ROLE_SYSTEM_PUSHBUTTON}; };
  // Keyed by Named; "*" names are checked by the tests themselves and role -1 accepts either
  // container role, so one table serves all five pages.
  std::map<std::wstring, Expected> table = {
      {L"<SysTabControl32>", {L"*", ROLE_SYSTEM_PAGETABLIST}},  // named by its page, below
      {L"<VelmPanel>", {L"", -1}},  // containers: pages, the set of pages (client), group boxes (grouping)
      {L"<msctls_statusbar32>", {L"", ROLE_SYSTEM_STATUSBAR}},
      {L"<VelmImage>", {L"Velmora logo", ROLE_SYSTEM_GRAPHIC}},
      {L"|", {L"", ROLE_SYSTEM_STATICTEXT}},  // hidden from readers: drawing, not text
      {L"On", {L"*", ROLE_SYSTEM_RADIOBUTTON}},  // named with its switch's feature, below
      {L"Off", {L"*", ROLE_SYSTEM_RADIOBUTTON}},
      {L"Adjust update options ", link(L"Adjust update options ")},
      {L"Update now", link(L"Update now")},
      {L"https://www.velmora.example", link(L"https://www.velmora.example")},
      {L"Product information", link(L"Product information")},
      {L"Support", link(L"Support")},
      {L"&OK", button(L"OK")},
      {L"&Cancel", button(L"Cancel")},
      {L"&Help", button(L"Help")},
      {L"&Update Now...", button(L"Update Now...")},
      {L"&Add...", button(L"Add...")},
      {L"&Delete", button(L"Delete")},
      {L"1 week", {L"Remind me to update the database every", ROLE_SYSTEM_COMBOBOX}},
      {L"<ListBox>", {L"*", ROLE_SYSTEM_LIST}},  // "Allow list" or "Deny list", by page
  };
  // Static texts whose accessible name equals their shown text; emplace leaves a key already in
  // the table unchanged.
  for (const wchar_t* t :
       {L"Automatic Anti-Malware Scanning:", L"Known threats:", L"Last update:", L"Database:",
        L"Remind me to update the database every", L"Velmora", L"Velmora User Account Protection:",
        L"Velmora is a powerful proactive defense system.", L"Version 1.2",
        L"Velmora needs to update its database from time to time to ensure you have the most up to date "
        L"protection available.",
        L"If enabled, Velmora automatically scans every program that runs for viruses, trojans, spyware and other "
        L"types of malware using a large database of known malicious footprints and kills malicious invaders on "
        L"their way in. This database is regularly updated via the Internet. ",
        L"The Velmora User Account Protection feature controls the behavior of applications and warns if some "
        L"application tries to modify critical settings or files of your system. This feature helps prevent "
        L"unauthorized access to your computer and minimizes the risk of system failure due to incorrect work of "
        L"third-party applications.",
        L"Velmora will automatically allow every action of applications listed here. Make sure that this list "
        L"contains only the applications you know and trust. No alerts will be shown for the applications from "
        L"this list.",
        L"Velmora will automatically deny every action of applications listed here. No alerts will be shown for "
        L"the applications from this list. "})
    table.emplace(t, text(t));
  // A fresh map on each call, so callers can use it per page.
  return table;
}

// The caption the options window shows in front of a value: the visible text
// beside it on the same line that ends nearest to the value's left edge.
std::wstring CaptionBefore(HWND value) {
  // Only siblings with the same parent count. Among visible texts on the same line that end at or
  // left of the value's left edge, the smallest gap wins: texts ending at x=100 and x=180 before a
  // value at x=190 give the one at 180 (gap 10). Empty when none qualify.
  const HWND parent = ::GetParent(value);
  RECT v{};
  ::GetWindowRect(value, &v);
  std::wstring caption;
  LONG nearest = LONG_MAX;
  for (const auto& c : ud::Children(parent)) {
    if (!c.visible || c.hwnd == value || ::GetParent(c.hwnd) != parent || c.text.empty()) continue;
    RECT r{};
    ::GetWindowRect(c.hwnd, &r);
    // Vertical ranges overlap; rectangles that only touch at an edge are not on the same line.
    const bool sameLine = r.top < v.bottom && v.top < r.bottom;
    // The strict < keeps the first of two texts at the same distance.
    if (sameLine && r.right <= v.left && v.left - r.right < nearest) {
      nearest = v.left - r.right;
      caption = c.text;
    }
  }
  return caption;
}

// The values behind their captions, classified by the caption shown in front
// (what the value looks like is only checked): the last update's date, the
// count of known threats and the installed database's version.
std::optional<Expected> OptionsValue(const ud::Control& control) {
  // Returns nullopt for any control whose caption is not one of the three, so
  // ExpectScreenReaderTable reports it as missing.
  const std::wstring& shown = control.text;
  const auto digits = [](const std::wstring& t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
  };
  // A number, a space, then in parentheses a timestamp in year-month-day hour:minute:second form
  // followed by UTC.
  static const std::wregex version(LR"(\d+ \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\))");
  // Last update needs only some digit; Known threats must be all digits and not empty; Database is
  // Unknown or the version form.
  const std::map<std::wstring, std::function<bool(const std::wstring&)>> looks = {
      {L"Last update:", [](const std::wstring& t) { return t.find_first_of(L"0123456789") != std::wstring::npos; }},
      {L"Known threats:", digits},
      {L"Database:", [&](const std::wstring& t) { return t == L"Unknown" || std::regex_match(t, version); }},
  };
  const std::wstring caption = CaptionBefore(control.hwnd);
  const auto kind = looks.find(caption);
  if (kind == looks.end()) return std::nullopt;
  // A value that looks wrong is a failure, yet the control still counts as known and is checked by
  // name below.
  EXPECT_TRUE(kind->second(shown)) << Narrow(caption) << " shows \"" << Narrow(shown) << "\"";
  // Drops the caption's last character and joins with ": ": caption "Known threats:" and text
  // "1234" give "Known threats: 1234".
  return Expected{caption.substr(0, caption.size() - 1) + L": " + shown, ROLE_SYSTEM_STATICTEXT};
}

// Reaches all five pages by keyboard alone: Tab to the tab strip, then Right for the next page.
// Each page gets the walk, the access key check and the full screen reader table.
TEST_F(ClientKeyboardTest, EveryOptionsPageIsWalkedInReadingOrder) {
  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::Options));
  HWND options = client_->WaitForVisible(kOptions, 10000);
  ASSERT_NE(options, nullptr);
  const std::wstring tabs = L"<SysTabControl32>", ok = L"&OK", cancel = L"&Cancel", help = L"&Help";
  // Each walk starts at the tab strip and ends with the dialog buttons; the two "On" stops are the
  // two switches' states in force, and pages 2 and 3 share one layout.
  const std::vector<std::vector<std::wstring>> pages = {
      {tabs, L"On", L"On", L"Adjust update options ", L"Update now", ok, cancel, help},
      {tabs, L"&Update Now...", L"1 week", ok, cancel, help},
      {tabs, L"<ListBox>", L"&Add...", L"&Delete", ok, cancel, help},
      {tabs, L"<ListBox>", L"&Add...", L"&Delete", ok, cancel, help},
      {tabs, L"https://www.velmora.example", L"Product information", L"Support", ok, cancel, help},
  };
  for (int page = 0; page < 5; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    if (page > 0) {
      ASSERT_TRUE(TabTo(options, TabsOf(options)));
      ud::PressKey(options, VK_RIGHT);  // the tab strip's own key: the next page
    }
    // The strip's page must change before anything on it is checked.
    ASSERT_TRUE(WaitUntil([&] { return ShownPage(options) == page; }, 5000));
    ExpectTabWalk(options, TabsOf(options), pages[static_cast<size_t>(page)]);
    ExpectUniqueAccessKeys(options);
    ExpectScreenReaderTable(options, OptionsTable(), OptionsValue);
    const std::wstring pageNames[] = {L"Status", L"Online Updates", L"Allow List", L"Deny List", L"About"};
    // The tab strip reads as the page it shows.
    EXPECT_EQ(ud::ReadAccessible(TabsOf(options)).name, pageNames[page]);
    if (page == 2 || page == 3) {
      for (const auto& c : ud::Children(options)) {
        if (c.visible && c.className == L"ListBox") {
          // Both list pages have a ListBox; only the visible one is checked on each.
          EXPECT_EQ(ud::ReadAccessible(c.hwnd).name, page == 2 ? L"Allow list" : L"Deny list");
        }
      }
    }
  }
  // Escape closes options so the next test starts without it.
  ud::PressKey(options, VK_ESCAPE);
  ASSERT_TRUE(ud::WaitUntilHidden(options, 5000));
}

// An update put a signed database in place after the client started: the
// pages that show its version read it behind its caption, as shown.
TEST_F(ClientKeyboardTest, ASignedDatabaseVersionIsReadBehindItsCaption) {
  // Fixed filler content; what the test checks is the version signed with it.
  const std::string database(2000, 'Z');
  const uint64_t version = NextTestVersion();
  const std::wstring folder = DataFolder();
  ::CreateDirectoryW(folder.c_str(), nullptr);
  // Deletes both files on every exit, a failed ASSERT included, so later tests in the suite find
  // no installed database.
  struct Installed {
    std::wstring folder;
    ~Installed() {
      for (const wchar_t* name : {L"database.db.sig", L"database.db"}) ::DeleteFileW((folder + name).c_str());
    }
  } installed{folder};
  ASSERT_TRUE(WriteFileBytes(folder + L"database.db", database));
  ASSERT_TRUE(WriteFileBytes(folder + L"database.db.sig", SignTestDatabase(database, version)));
  // Version, then its date in parentheses, the same form OptionsValue's pattern accepts.
  const std::wstring shown = std::to_wstring(version) + L" (" + Widen(DbVersionDate(version)) + L")";

  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::Options));
  HWND options = client_->WaitForVisible(kOptions, 10000);
  ASSERT_NE(options, nullptr);
  // Pages 0 and 1 both show the database version.
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    if (page > 0) {
      ASSERT_TRUE(TabTo(options, TabsOf(options)));
      ud::PressKey(options, VK_RIGHT);
    }
    ASSERT_TRUE(WaitUntil([&] { return ShownPage(options) == page; }, 5000));
    // Found by exact text among visible controls; the reader must prefix it with "Database: ".
    HWND line = Shown(options, shown);
    ASSERT_NE(line, nullptr) << "no version " << Narrow(shown);
    EXPECT_EQ(ud::ReadAccessible(line).name, L"Database: " + shown);
    ExpectScreenReaderTable(options, OptionsTable(), OptionsValue);
  }
  ud::PressKey(options, VK_ESCAPE);
  ASSERT_TRUE(ud::WaitUntilHidden(options, 5000));
}

TEST_F(ClientKeyboardTest, ASwitchChangesByArrowAndUpdateNowOpensTheWizardByEnter) {
  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::Options));
  HWND options = client_->WaitForVisible(kOptions, 10000);
  ASSERT_NE(options, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return ShownPage(options) == 0; }, 5000));
  // The two switches never read alike: each state is named with its feature.
  std::multiset<std::wstring> switchStates;
  // Collects the names of every visible radio button on the status page.
  for (const auto& c : ud::Children(options)) {
    if (!c.visible) continue;
    const ud::AccessibleInfo info = ud::ReadAccessible(c.hwnd);
    if (info.role == ROLE_SYSTEM_RADIOBUTTON) switchStates.insert(info.name);
  }
  // A multiset keeps duplicates, so two switches reading alike would show as a mismatch.
  EXPECT_EQ(switchStates, (std::multiset<std::wstring>{
                              L"Velmora User Account Protection: On", L"Velmora User Account Protection: Off",
                              L"Automatic Anti-Malware Scanning: On", L"Automatic Anti-Malware Scanning: Off"}));
  // The user account switch: its state in force is the one stop, read as a checked radio button.
  HWND on = Shown(options, L"On");
  // Shown returns the first visible "On", which the expected name below ties to the user account
  // switch.
  ASSERT_TRUE(TabTo(options, on));
  ud::AccessibleInfo read = ud::ReadAccessible(on);
  EXPECT_EQ(read.name, L"Velmora User Account Protection: On");
  EXPECT_EQ(read.role, ROLE_SYSTEM_RADIOBUTTON);
  EXPECT_NE(read.state & STATE_SYSTEM_CHECKED, 0);
  // Right moves both the focus and the checked state to Off, which the checks below confirm.
  ud::PressKey(options, VK_RIGHT);
  HWND off = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (off = ud::FocusOf(options)) != on; }, 5000));
  EXPECT_EQ(ud::Text(off), L"Off");
  EXPECT_EQ(ud::ReadAccessible(off).name, L"Velmora User Account Protection: Off");
  EXPECT_NE(ud::ReadAccessible(off).state & STATE_SYSTEM_CHECKED, 0);
  EXPECT_EQ(ud::ReadAccessible(on).state & STATE_SYSTEM_CHECKED, 0);
  // Taken before OK so exactly one settings update can be counted.
  const size_t before = SettingsUpdatedCount();
  ud::PressKey(options, VK_RETURN);  // OK, the default button
  ASSERT_TRUE(ud::WaitUntilHidden(options, 5000));
  ASSERT_TRUE(WaitUntil([&] { return SettingsUpdatedCount() > before; }, 10000));
  ::Sleep(500);
  EXPECT_EQ(SettingsUpdatedCount(), before + 1);

  // And back, the same way.
  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::Options));
  options = client_->WaitForVisible(kOptions, 10000);
  ASSERT_NE(options, nullptr);
  // Left from Off selects On again, then Enter saves it.
  ASSERT_TRUE(TabTo(options, Shown(options, L"Off")));
  ud::PressKey(options, VK_LEFT);
  ASSERT_TRUE(WaitUntil([&] { return ud::Text(ud::FocusOf(options)) == L"On"; }, 5000));
  ud::PressKey(options, VK_RETURN);
  ASSERT_TRUE(ud::WaitUntilHidden(options, 5000));
  // Restores the switch so later tests in the shared suite find it On.
  ASSERT_TRUE(WaitUntil([&] { return SettingsUpdatedCount() > before + 1; }, 10000));

  // "Update now" by Enter opens the wizard, which starts at Next.
  ASSERT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::Options));
  options = client_->WaitForVisible(kOptions, 10000);
  ASSERT_NE(options, nullptr);
  ASSERT_TRUE(TabTo(options, Shown(options, L"Update now")));
  ud::PressKey(options, VK_RETURN);
  HWND wizard = client_->WaitForVisible(kWizard, 10000);
  ASSERT_NE(wizard, nullptr);
  // The wizard's first page has just two stops.
  ExpectTabWalk(wizard, Shown(wizard, L"&Next >"), {L"&Next >", L"&Cancel"});
  ExpectUniqueAccessKeys(wizard);
  // The artwork is decoration: hidden from readers, without a name.
  const auto text = [](std::wstring_view t) { return Expected{std::wstring(t), ROLE_SYSTEM_STATICTEXT}; };
  ExpectScreenReaderTable(
      wizard, {{L"<VelmImage>", {L"", ROLE_SYSTEM_GRAPHIC}},
               {L"<VelmPanel>", {L"", ROLE_SYSTEM_CLIENT}},
               {L"&Next >", {L"Next >", ROLE_SYSTEM_PUSHBUTTON}},
               {L"&Cancel", {L"Cancel", ROLE_SYSTEM_PUSHBUTTON}},
               {L"Welcome to the Velmora Database Update Wizard", text(L"Welcome to the Velmora Database Update Wizard")},
               {L"This wizard will guide you through the database updating process.",
                text(L"This wizard will guide you through the database updating process.")},
               {L"Click Next to continue, or Cancel to exit the wizard.",
                text(L"Click Next to continue, or Cancel to exit the wizard.")}});
  // The artwork must also carry the invisible state.
  for (const auto& c : ud::Children(wizard)) {
    if (c.className == L"VelmImage") {
      EXPECT_NE(ud::ReadAccessible(c.hwnd).state & STATE_SYSTEM_INVISIBLE, 0);
    }
  }
  ud::PressKey(wizard, VK_ESCAPE);
  EXPECT_TRUE(ud::WaitUntilHidden(wizard, 5000));
  if (ud::IsVisible(options)) {
    // Closed by its button, not by a key: under a loaded Wine without a
    // window manager, the X server's late focus-out after the wizard went can
    // leave the desktop as the foreground window, and a key then goes nowhere.
    ud::Click(Shown(options, L"&Cancel"));
    EXPECT_TRUE(ud::WaitUntilHidden(options, 5000));
  }
}

// Focus rectangles keep the windows readable at 96 and 144 DPI.
class FocusLayoutTest : public ClientTest, public testing::WithParamInterface<DWORD> {};

TEST_P(FocusLayoutTest, AlertsWithTheFocusOnTheLinkPassTheLayoutCheck) {
  const DWORD dpi = GetParam();
  ScreenDpi screen(dpi);
  const std::wstring suffix = screen.NameSuffix();
  ServiceStandIn service;
  ClientProcess client(ClientFolder(L"a11y-layout"));
  ASSERT_TRUE(service.WaitClient(1, 20000));
  for (const bool permission : {true, false}) {
    SCOPED_TRACE(permission ? "permission alert" : "known-malware alert");
    ASSERT_TRUE(service.SendWords({0}, permission ? "TRANSFER_ALERT 64 C:\\x\\a.exe"
                                                  : "TRANSFER_RED_ALERT C:\\x\\bad.exe Trojan.X High"));
    HWND alert = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (alert = client.VisibleAlert(permission)) != nullptr; }));
    ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
    ASSERT_TRUE(TabTo(alert, ud::FindChildByText(alert, kListsLink)));
    ::Sleep(300);  // the focus rectangle painted before the picture is taken
    // The DPI suffix is appended to each picture's name.
    SaveScreenshot(alert, std::wstring(permission ? L"permission" : L"known-malware") + L"-alert-link-focus" + suffix);
    const auto problems = ud::LayoutProblems(alert, dpi);
    EXPECT_TRUE(problems.empty()) << Listed(problems);
    // Answered before the next kind is sent, so only one alert is up at a time.
    ud::Click(ud::FindChildByText(alert, permission ? L"Continue" : L"Kill program"));
    ASSERT_TRUE(ud::WaitUntilHidden(alert, 5000));
  }
}

// The focus rectangle on each link of the options window (and on a switch's
// stop) keeps its pages readable at 96 and 144 DPI.
TEST_P(FocusLayoutTest, OptionsPagesWithTheFocusOnALinkPassTheLayoutCheck) {
  const DWORD dpi = GetParam();
  ScreenDpi screen(dpi);
  const std::wstring suffix = screen.NameSuffix();
  ServiceStandIn service;
  ClientProcess client(ClientFolder(L"a11y-layout-options"));
  ASSERT_TRUE(service.WaitClient(1, 20000));
  // Each stop reopens options through the tray item that leads to its page, Tabs to the target and
  // checks the layout with only the focus showing.
  const struct {
    TrayItem item;
    int page;
    const wchar_t* target;
    const wchar_t* shot;
  } stops[] = {
      {TrayItem::Options, 0, L"On", L"options-status-switch-focus"},
      {TrayItem::Options, 0, L"Adjust update options ", L"options-status-adjust-focus"},
      {TrayItem::Options, 0, L"Update now", L"options-status-update-now-focus"},
      {TrayItem::About, 4, L"https://www.velmora.example", L"options-about-site-focus"},
      {TrayItem::About, 4, L"Product information", L"options-about-product-focus"},
      {TrayItem::About, 4, L"Support", L"options-about-support-focus"},
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(Narrow(stop.target));
    ASSERT_TRUE(ChooseTrayItem(client.pid(), stop.item));
    HWND options = client.WaitForVisible(kOptions, 10000);
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ShownPage(options) == stop.page; }, 5000));
    ::SetForegroundWindow(options);
    ASSERT_TRUE(TabTo(options, Shown(options, stop.target)));
    // Without this, a cursor left over the window could add hover colour to the picture.
    ud::MoveMouseAway(options);  // no hover colour in the picture: only the focus
    ::Sleep(300);  // the focus rectangle painted before the picture is taken
    SaveScreenshot(options, stop.shot + suffix);
    const auto problems = ud::LayoutProblems(options, dpi);
    EXPECT_TRUE(problems.empty()) << Listed(problems);
    // Closed after each stop; the next one reopens it from the tray.
    ud::PressKey(options, VK_ESCAPE);
    ASSERT_TRUE(ud::WaitUntilHidden(options, 5000));
  }
}

// Runs each FocusLayoutTest at 96 and at 144 DPI.
INSTANTIATE_TEST_SUITE_P(Dpi, FocusLayoutTest, testing::Values(96u, 144u));

}  // namespace
}  // namespace velm::test
