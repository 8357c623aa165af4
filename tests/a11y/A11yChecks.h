#pragma once
// What the keyboard and screen reader tests check on every window: the Tab
// walk in reading order (Shift+Tab the reverse), one table of names and roles
// per window that fails on a control missing from it, and access keys.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testbed/support/TestSupport.h"
#include "testbed/uidriver/UiDriver.h"
#include "ui/Accessibility.h"

namespace velm::test::a11y {

namespace ud = ui_driver;

// A control as a walk or a table names it: its text, or its class when it has
// none. An edit is named by its class: what it holds changes as it is read.
inline std::wstring Named(HWND hwnd) {
  wchar_t name[128] = {};
  ::GetClassNameW(hwnd, name, 128);
  if (_wcsicmp(name, L"Edit") == 0) return L"<Edit>";
  std::wstring text = ud::Text(hwnd);
  if (!text.empty()) return text;
  return std::wstring(L"<") + name + L">";
}

inline std::vector<std::wstring> Names(const std::vector<HWND>& walk) {
  std::vector<std::wstring> names;
  for (HWND h : walk) names.push_back(Named(h));
  return names;
}

inline std::string Listed(const std::vector<std::wstring>& names) {
  std::string out;
  for (const auto& n : names) out += Narrow(n) + " | ";
  return out;
}

// Moves the focus to `target` with Tab, as a user would.
inline bool TabTo(HWND window, HWND target) {
  for (int i = 0; i < 30 && ud::FocusOf(window) != target; ++i) {
    const HWND before = ud::FocusOf(window);
    ud::PressKey(window, VK_TAB);
    WaitUntil([&] { return ud::FocusOf(window) != before; }, 2000);
  }
  return ud::FocusOf(window) == target;
}

// Tab from `first` until the focus comes back; Shift+Tab from there gives the
// same stops in reverse. Every stop is visible and enabled.
inline void ExpectTabWalk(HWND window, HWND first, const std::vector<std::wstring>& expected) {
  ASSERT_NE(first, nullptr);
  ::SetForegroundWindow(window);
  ASSERT_TRUE(TabTo(window, first)) << Narrow(Named(first));
  const std::vector<HWND> walk = ud::TabWalk(window, false);
  const std::vector<std::wstring> forward = Names(walk);
  EXPECT_EQ(forward, expected) << Listed(forward);
  for (HWND stop : walk) {
    EXPECT_TRUE(ud::IsVisible(stop) && ::IsWindowEnabled(stop)) << "a stop the user cannot use: "
                                                                 << Narrow(Named(stop));
  }
  std::vector<std::wstring> reverse = expected;
  if (!reverse.empty()) std::reverse(reverse.begin() + 1, reverse.end());
  const std::vector<std::wstring> backward = Names(ud::TabWalk(window, true));
  EXPECT_EQ(backward, reverse) << Listed(backward);
}

struct Expected {
  std::wstring name;  // "*": checked elsewhere
  long role;          // -1: a container (client or grouping)
};

inline Expected Text(std::wstring_view t) { return {std::wstring(t), ROLE_SYSTEM_STATICTEXT}; }
inline Expected Link(std::wstring_view t) { return {std::wstring(t), ROLE_SYSTEM_LINK}; }
inline Expected PushButton(std::wstring_view t) { return {std::wstring(t), ROLE_SYSTEM_PUSHBUTTON}; }

// Knows a control the table does not (a value that changes: a date, a count).
using ValueReader = std::function<std::optional<Expected>(const ud::Control&)>;

// Every visible control of `window` is in `table` (by Named), or `values`
// knows it, and reads as it says.
inline void ExpectScreenReaderTable(HWND window, const std::map<std::wstring, Expected>& table,
                                    const ValueReader& values = {}) {
  for (const auto& c : ud::Children(window)) {
    if (!c.visible) continue;
    const std::wstring key = Named(c.hwnd);
    const ud::AccessibleInfo info = ud::ReadAccessible(c.hwnd);
    std::optional<Expected> expected;
    if (const auto it = table.find(key); it != table.end()) {
      expected = it->second;
    } else if (values) {
      expected = values(c);
    }
    if (!expected) {
      ADD_FAILURE() << "not in the table: " << Narrow(key) << " (reads \"" << Narrow(info.name) << "\", role "
                    << info.role << ")";
      continue;
    }
    EXPECT_TRUE(info.found) << Narrow(key);
    if (expected->name != L"*") {
      EXPECT_EQ(info.name, expected->name) << Narrow(key);
    }
    if (expected->role == -1) {
      EXPECT_TRUE(info.role == ROLE_SYSTEM_CLIENT || info.role == ROLE_SYSTEM_GROUPING) << info.role;
    } else {
      EXPECT_EQ(info.role, expected->role) << Narrow(key);
    }
  }
}

// Access keys of the buttons and boxes on screen in `window`: one each, none shared.
inline void ExpectUniqueAccessKeys(HWND window) {
  std::vector<std::wstring> texts;
  for (const auto& c : ud::Children(window))
    if (c.visible && c.className == L"Button" && !c.text.empty() &&
        (::GetWindowLongW(c.hwnd, GWL_STYLE) & BS_TYPEMASK) != BS_GROUPBOX)
      texts.push_back(c.text);
  const auto problems = ui::AccessKeyProblems(texts);
  EXPECT_TRUE(problems.empty()) << Listed(problems);
}

// The visible control of `window` that shows `text` (with its '&').
inline HWND Shown(HWND window, const std::wstring& text) {
  for (const auto& c : ud::Children(window))
    if (c.visible && c.text == text) return c.hwnd;
  return nullptr;
}

}  // namespace velm::test::a11y
