// The debug switch without a mouse: Tab walks its two buttons in reading
// order (Shift+Tab the reverse), each has an access key of its own, and a
// screen reader gets the state line and the buttons by name and role.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "testbed/support/TestSupport.h"
#include "testbed/uidriver/UiDriver.h"
#include "ui/Accessibility.h"

namespace velm {
namespace {

namespace ud = ui_driver;
using test::Narrow;

// Collects each window's text in walk order, so a walk compares as a list of labels with their
// ampersands kept.
std::vector<std::wstring> Texts(const std::vector<HWND>& walk) {
  std::vector<std::wstring> texts;
  for (HWND h : walk) texts.push_back(ud::Text(h));
  return texts;
}

TEST(DebugSwitchKeyboard, ButtonsAreWalkedInOrderWithTheirOwnKeysAndReadByName) {
  test::ChildProcess process(test::BinFolder() + L"DebugSwitch.exe", L"");
  HWND form = nullptr;
  // The handle is assigned inside the poll, so the window found on the last try is the one used
  // afterwards.
  ASSERT_TRUE(test::WaitUntil([&] { return (form = ud::FindTopWindow(L"Form2", {}, true)) != nullptr; }));
  HWND on = ud::FindChildByText(form, L"Debug Mode ON");
  ASSERT_NE(on, nullptr);
  ::SetForegroundWindow(form);
  ASSERT_TRUE(test::WaitUntil([&] { return ud::FocusOf(form) == on; }, 5000)) << "starts on the first button";
  // Both walks are compared with the same list in reading order.
  EXPECT_EQ(Texts(ud::TabWalk(form, false)), (std::vector<std::wstring>{L"Debug Mode O&N", L"Debug Mode O&FF"}));
  EXPECT_EQ(Texts(ud::TabWalk(form, true)), (std::vector<std::wstring>{L"Debug Mode O&N", L"Debug Mode O&FF"}));

  // Only children of class Button are gathered, so the state line's text takes no part in the
  // access-key check.
  std::vector<std::wstring> buttons;
  for (const auto& c : ud::Children(form))
    if (c.className == L"Button") buttons.push_back(c.text);
  EXPECT_TRUE(ui::AccessKeyProblems(buttons).empty());

  // Maps each shown text to what a screen reader must report: the name is the text without its
  // access-key ampersand, and the role tells the label from the buttons.
  const struct {
    const wchar_t* shown;
    const wchar_t* name;
    long role;
  } table[] = {{L"Debug Mode = OFF", L"Debug Mode = OFF", ROLE_SYSTEM_STATICTEXT},
               {L"Debug Mode O&N", L"Debug Mode ON", ROLE_SYSTEM_PUSHBUTTON},
               {L"Debug Mode O&FF", L"Debug Mode OFF", ROLE_SYSTEM_PUSHBUTTON}};
  for (const auto& c : ud::Children(form)) {
    // Hidden children are skipped. A visible child whose text is not in the table fails the case,
    // but the loop goes on to check the rest.
    if (!c.visible) continue;
    const auto it = std::find_if(std::begin(table), std::end(table), [&](const auto& row) { return c.text == row.shown; });
    if (it == std::end(table)) {
      ADD_FAILURE() << "not in the table: " << Narrow(c.text);
      continue;
    }
    const ud::AccessibleInfo info = ud::ReadAccessible(c.hwnd);
    EXPECT_EQ(info.name, it->name);
    EXPECT_EQ(info.role, it->role) << Narrow(c.text);
  }
  // Ends the child process. A failed assertion returns before this line.
  process.Terminate();
}

}  // namespace
}  // namespace velm
