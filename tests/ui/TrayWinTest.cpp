// The tray icon as the shell sees it, and its menu.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <thread>

#include "tests/ui/UiTestSupport.h"
#include "ui/AppIcon.h"
#include "ui/Menu.h"
#include "ui/TrayIcon.h"

namespace velm::ui {
namespace {

using test::PumpUntil;
using test::UiTest;

class TrayTest : public UiTest {};

// Asks the shell to change the tip of icon id 1 owned by `owner`. NIM_MODIFY fails for an icon the
// shell does not hold, so the result shows whether the icon is there. Id 1 matches the icon id the
// callbacks below carry in their high word.
bool ShellKnowsIcon(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner;
  data.uID = 1;
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  wcscpy_s(data.szTip, L"Velmora");
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// One add happens on construction. The broadcast must make the tray add itself again, so AddCount
// rises to 2 and the icon is back with version 4.
TEST_F(TrayTest, TheIconIsAddedWithVersion4AndComesBackAfterTaskbarCreated) {
  TrayIcon tray;
  EXPECT_TRUE(tray.Added());
  EXPECT_TRUE(tray.UsesVersion4());
  EXPECT_EQ(tray.AddCount(), 1);
  EXPECT_TRUE(ShellKnowsIcon(tray.Handle()));
  // What a restarted shell broadcasts to every top-level window.
  ::PostMessageW(HWND_BROADCAST, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  // The broadcast is posted, not sent, so the pump has to run until the tray's window has handled
  // it. PumpUntil returns false if its deadline passes first.
  EXPECT_TRUE(PumpUntil(app(), [&] { return tray.AddCount() == 2; }));
  EXPECT_TRUE(tray.Added());
  EXPECT_TRUE(tray.UsesVersion4());
  EXPECT_TRUE(ShellKnowsIcon(tray.Handle()));
}

TEST_F(TrayTest, RemovedWhenDestroyed) {
  // The handle outlives the scope, so the shell can be asked about it after the tray's destructor
  // has run.
  HWND owner = nullptr;
  {
    TrayIcon tray(L"Velmora", LoadAppSmallIcon());
    owner = tray.Handle();
    ASSERT_TRUE(tray.Added());
  }
  EXPECT_FALSE(ShellKnowsIcon(owner));
}

TEST_F(TrayTest, DoubleClickRunsTheMenusDefaultItem) {
  PopupMenu menu;
  int options = 0;
  int exits = 0;
  // Add returns the item by reference, so it can be marked default in the same statement.
  menu.Add(L"&Options", [&] { ++options; }).isDefault = true;
  menu.AddSeparator();
  menu.Add(L"&Exit", [&] { ++exits; });
  TrayIcon tray;
  tray.SetPopupMenu(&menu);
  // Version 4 carries the event in the low word and the icon id in the high word.
  ::SendMessageW(tray.Handle(), TrayIcon::kCallbackMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, 1));
  ::SendMessageW(tray.Handle(), TrayIcon::kCallbackMessage, 0, MAKELPARAM(NIN_KEYSELECT, 1));
  // A double click and NIN_KEYSELECT each run the default item, so Options counts 2 and Exit none.
  EXPECT_EQ(options, 2);
  EXPECT_EQ(exits, 0);
  int custom = 0;
  // Once OnDoubleClick is set, a double click runs it in place of the default item, so options
  // stays at 2.
  tray.OnDoubleClick = [&] { ++custom; };
  ::SendMessageW(tray.Handle(), TrayIcon::kCallbackMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, 1));
  EXPECT_EQ(custom, 1);
  EXPECT_EQ(options, 2);
}

TEST_F(TrayTest, TheMenuIsBuiltFromItsItemsAsTheyStandWhenItOpens) {
  PopupMenu menu;
  MenuItem& options = menu.Add(L"&Options");
  options.isDefault = true;
  menu.AddSeparator();
  MenuItem& protection = menu.Add(L"Disable Velmora &User Account Protection");
  MenuItem& update = menu.Add(L"&Online Update...");
  protection.checked = true;
  update.enabled = false;
  // Build runs after the items were changed, so checked and enabled are read as they stand now,
  // not as they were at Add.
  const UniqueMenu built = menu.Build();
  ASSERT_TRUE(built);
  ASSERT_EQ(::GetMenuItemCount(built.get()), 4);
  // With FALSE this returns a command id, not a position. Ids follow the order of Add from 1,
  // separators included: Options 1, separator 2, protection 3, update 4. The ClickCommand checks
  // below rely on this numbering.
  EXPECT_EQ(::GetMenuDefaultItem(built.get(), FALSE, 0), 1u);
  EXPECT_TRUE(::GetMenuState(built.get(), 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(::GetMenuState(built.get(), 2, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_TRUE(::GetMenuState(built.get(), 3, MF_BYPOSITION) & MF_GRAYED);
  wchar_t caption[80] = {};
  ::GetMenuStringW(built.get(), 2, caption, 80, MF_BYPOSITION);
  EXPECT_STREQ(caption, L"Disable Velmora &User Account Protection");
  EXPECT_FALSE(menu.ClickCommand(4));  // disabled
  EXPECT_FALSE(menu.ClickCommand(2));  // separator
  EXPECT_FALSE(menu.ClickCommand(9));  // unknown
  EXPECT_TRUE(menu.ClickCommand(3));
}

TEST_F(TrayTest, PopupRunsOnPopupAndTheChosenItem) {
  PopupMenu menu;
  int popups = 0;
  int chosen = 0;
  MenuItem& first = menu.Add(L"&First", [&] { ++chosen; });
  menu.OnPopup = [&] {
    ++popups;
    first.caption = L"&Renamed";
  };
  TrayIcon tray;
  tray.SetPopupMenu(&menu);
  // The keys wait in the queue; the menu's own loop reads them once it is open.
  ::PostMessageW(tray.Handle(), WM_KEYDOWN, VK_DOWN, 0);
  ::PostMessageW(tray.Handle(), WM_KEYDOWN, VK_RETURN, 0);
  // The guard polls every 10 ms for about 5 s (500 × 10 ms). If the menu is still open then,
  // WM_CANCELMODE closes it, so SendMessage returns and the test fails instead of hanging.
  std::atomic<bool> closed = false;
  std::thread guard([&] {  // closes the menu should the keys not reach it
    for (int i = 0; i < 500 && !closed; ++i) ::Sleep(10);
    if (!closed) ::PostMessageW(tray.Handle(), WM_CANCELMODE, 0, 0);
  });
  ::SendMessageW(tray.Handle(), TrayIcon::kCallbackMessage, MAKEWPARAM(100, 100),
                 MAKELPARAM(WM_CONTEXTMENU, 1));
  // SendMessage returns only after the menu's loop has ended. Setting closed here lets the guard
  // stop at its next check, so join waits at most 10 ms more.
  closed = true;
  guard.join();
  // OnPopup ran once before the menu showed and renamed the item. VK_DOWN then VK_RETURN picked
  // that first item, so chosen is 1.
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(first.caption, L"&Renamed");
  EXPECT_EQ(chosen, 1);
}

}  // namespace
}  // namespace velm::ui
