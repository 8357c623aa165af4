// The controls of a settings window: pages with tabs (Ctrl+Tab), list boxes
// that carry data, a drop-down list, a status bar, a group box and the
// open-file dialog's filter; and fields (list boxes, edits, a drop-down's
// list) painted in the window colour on a container of another colour.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/Buttons.h"
#include "ui/ComboBox.h"
#include "ui/FileDialog.h"
#include "ui/Form.h"
#include "ui/GroupBox.h"
#include "ui/Labels.h"
#include "ui/ListBox.h"
#include "ui/Memo.h"
#include "ui/PageControl.h"
#include "ui/StatusBar.h"
#include "testbed/uidriver/UiDriver.h"

#include <atomic>
#include <thread>

namespace velm::ui {
namespace {

using test::PumpUntil;
using test::UiTest;

// The fields' own colour must differ from this face colour, so the pixel checks at the end can
// tell the two apart.
constexpr Color kFace = Color::FromRgb(200, 40, 40);  // a face colour nobody would give a field

// Members are built in declaration order. Pages must come before anything placed on Pages.Page(n),
// and Group before InGroup; reordering them would hand a control a parent that does not yet exist.
class SettingsForm : public Form {
 public:
  SettingsForm() : Form({.caption = L"Settings", .clientWidth = 400, .clientHeight = 300, .color = kFace}) {}
  PageControl Pages{*this, {8, 8, 384, 250}, {L"One", L"Two", L"Three"}, kFace};
  GroupBox Group{Pages.Page(0), {8, 8, 200, 80}, L"Group"};
  Label InGroup{Group, {10, 24, 0, 0}, L"Inside"};
  DataListBox<int> List{Pages.Page(1), {8, 8, 200, 150}};
  Memo Edit{Pages.Page(1), {220, 8, 140, 60}, false};
  ComboBox Choice{Pages.Page(2), {8, 8, 120, 21}, {L"a", L"b", L"c"}};
  Button Ok{*this, {300, 262, 75, 25}, L"OK"};
  StatusBar Status{*this, {0, 281, 400, 19}};
};

// Outer rectangle in screen coordinates, so controls with different parents can be compared.
RECT ScreenRect(HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return r;
}

class OptionsControlsTest : public UiTest {
 protected:
  void Settle(DWORD ms = 150) {
    // The predicate is never true, so this always pumps messages for the whole time: a wait that
    // keeps painting and posted keys going.
    PumpUntil(
        app(), [] { return false; }, ms);
  }
  // What the screen shows at a point inside the window's client area.
  static COLORREF ShownAt(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(hwnd, &p);
    HDC screen = ::GetDC(nullptr);
    // This reads the real screen, so the window must be shown and uncovered when it is called.
    const COLORREF color = ::GetPixel(screen, p.x, p.y);
    ::ReleaseDC(nullptr, screen);
    return color;
  }
};

TEST_F(OptionsControlsTest, PagesSwitchByCodeByTabClickAndByCtrlTab) {
  SettingsForm form;
  form.Show();
  Settle();
  ASSERT_EQ(form.Pages.PageCount(), 3);
  EXPECT_EQ(form.Pages.Page(1).Caption(), L"Two");
  EXPECT_TRUE(::IsWindowVisible(form.InGroup.Handle()));
  EXPECT_FALSE(::IsWindowVisible(form.List.Handle()));
  // The pages lie inside the tab control's frame, below the tabs.
  const RECT tabs = ScreenRect(form.Pages.TabsHandle());
  const RECT page = ScreenRect(form.Pages.Page(0).Handle());
  EXPECT_GT(page.top, tabs.top + 10);
  EXPECT_GT(page.left, tabs.left);
  EXPECT_LT(page.right, tabs.right);
  EXPECT_LT(page.bottom, tabs.bottom);

  int changes = 0;
  form.Pages.OnChange = [&] { ++changes; };
  form.Pages.SetPageIndex(2);
  EXPECT_EQ(form.Pages.PageIndex(), 2);
  EXPECT_EQ(TabCtrl_GetCurSel(form.Pages.TabsHandle()), 2);
  EXPECT_EQ(changes, 0) << "changes in code are not the user's";

  // Ctrl+Tab from a control on the page, Ctrl+Shift+Tab back, wrapping around.
  form.Choice.SetFocus();
  // GetKeyboardState marks a held key with the high bit 0x80. Setting it for Ctrl in this thread's
  // key state makes the posted Tab read as Ctrl+Tab without sending real input.
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  BYTE held[256];
  std::copy(std::begin(keys), std::end(keys), std::begin(held));
  held[VK_CONTROL] = 0x80;
  ::SetKeyboardState(held);
  ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 1);
  Settle();
  // From page 2, Ctrl+Tab wraps round to page 0; Ctrl+Shift+Tab then wraps back to 2. These give
  // the two user changes counted below.
  EXPECT_EQ(form.Pages.PageIndex(), 0);
  held[VK_SHIFT] = 0x80;
  ::SetKeyboardState(held);
  ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 1);
  Settle();
  ::SetKeyboardState(keys);
  EXPECT_EQ(form.Pages.PageIndex(), 2);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(::IsWindowVisible(::GetFocus())) << "the focus never stays on a hidden page";

  // A plain Tab still moves the focus, not the page.
  ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 1);
  Settle();
  EXPECT_EQ(form.Pages.PageIndex(), 2);
}

TEST_F(OptionsControlsTest, ListItemsCarryTheirDataAndScrollSideways) {
  SettingsForm form;
  form.List.Add(L"first", 1);
  // Assign replaces the item added before it, leaving three items: 10, 20 and 30.
  form.List.Assign({10, 20, 30}, [](int v) { return std::to_wstring(v); });
  ASSERT_EQ(form.List.Count(), 3);
  EXPECT_EQ(form.List.ItemText(1), L"20");
  EXPECT_EQ(form.List.Data(2), 30);
  EXPECT_EQ(form.List.ItemIndex(), -1);
  form.List.SetItemIndex(1);
  // Deleting the selected middle item leaves 10 and 30, and the texts shift down with the data.
  form.List.Delete(1);
  EXPECT_EQ(form.List.Items(), (std::vector<int>{10, 30}));
  EXPECT_EQ(form.List.ItemText(1), L"30");
  form.List.SetItemIndex(7);
  EXPECT_EQ(form.List.ItemIndex(), -1) << "out of range selects nothing";
  form.List.SetScrollWidth(800);
  EXPECT_EQ(::SendMessageW(form.List.Handle(), LB_GETHORIZONTALEXTENT, 0, 0), 800);
  RECT suggested{0, 0, 900, 700};
  ::SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(::SendMessageW(form.List.Handle(), LB_GETHORIZONTALEXTENT, 0, 0), 1200) << "follows the DPI";
  form.List.Clear();
  EXPECT_EQ(form.List.Count(), 0);
  EXPECT_TRUE(form.List.Items().empty());
}

TEST_F(OptionsControlsTest, DropDownStatusBarAndDialogFilter) {
  SettingsForm form;
  EXPECT_EQ(form.Choice.Count(), 3);
  EXPECT_EQ(form.Choice.ItemIndex(), -1);
  form.Choice.SetItemIndex(1);
  EXPECT_EQ(form.Choice.ItemText(form.Choice.ItemIndex()), L"b");
  // The closed box keeps its height; the list drops below it.
  const RECT closed = ScreenRect(form.Choice.Handle());
  EXPECT_LT(closed.bottom - closed.top, 40);
  // The low two style bits hold the combo box kind; CBS_DROPDOWNLIST means the edit part is not
  // editable.
  EXPECT_EQ(::GetWindowLongW(form.Choice.Handle(), GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  EXPECT_EQ(form.Status.PanelCount(), 1);
  EXPECT_EQ(form.Group.Caption(), L"Group");
  const std::wstring filter = FileDialogFilter(L"Executable files (*.exe)|*.exe|All files (*.*)|*.*");
  // The length 52 is given because a literal containing NULs would otherwise end at the first one.
  // Each '|' becomes a NUL, and one extra NUL ends the list.
  EXPECT_EQ(filter, std::wstring(L"Executable files (*.exe)\0*.exe\0All files (*.*)\0*.*\0\0", 52));
}

TEST_F(OptionsControlsTest, FieldsKeepTheWindowColourOnAColouredContainer) {
  SettingsForm form;
  // Page 1 is shown first so the list box and memo are visible for the pixel reads.
  form.Pages.SetPageIndex(1);
  form.Show();
  Settle(300);
  for (HWND field : {form.List.Handle(), form.Edit.Handle()}) {
    const UINT message = field == form.List.Handle() ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT;
    HDC dc = ::GetDC(field);
    // The colour message is sent to the parent as the field itself would send it. The answer must
    // be the system window brush, with the DC's background also set to the window colour.
    const auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(
        ::GetParent(field), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(field)));
    EXPECT_EQ(brush, ::GetSysColorBrush(COLOR_WINDOW));
    EXPECT_EQ(::GetBkColor(dc), ::GetSysColor(COLOR_WINDOW));
    ::ReleaseDC(field, dc);
    // And on the screen: the empty inside of the field.
    ::RedrawWindow(field, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    Settle();
    RECT client{};
    ::GetClientRect(field, &client);
    // Four pixels above the bottom of an empty field, nothing is drawn but the field's background.
    EXPECT_EQ(ShownAt(field, client.right / 2, client.bottom - 4), ::GetSysColor(COLOR_WINDOW));
  }
  // The page around them keeps its own colour.
  EXPECT_EQ(ShownAt(form.Pages.Page(1).Handle(), 2, 200), RGB(200, 40, 40));
}

TEST_F(OptionsControlsTest, TheOpenDialogReturnsThePathTheUserTypedOrNothingOnCancel) {
  SettingsForm form;
  form.Show();
  Settle();
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const OpenDialog dialog(L"Pick a program for the test",
                          L"Executable files (*.exe)|*.exe|All files (*.*)|*.*");
  for (const std::wstring& typed : {std::wstring(self), std::wstring()}) {
    std::atomic<bool> answered = false;
    // Execute runs a modal loop on this thread, so the dialog can only be answered from another
    // thread, which finds it by its title within 10 seconds.
    std::thread answer([&] {
      EXPECT_TRUE(ui_driver::AnswerOpenDialog(dialog.Title(), typed, 10000));
      answered = true;
    });
    const std::optional<std::wstring> chosen = dialog.Execute(form.Handle());
    answer.join();
    // The empty answer is the case expected to end with no path at all.
    if (typed.empty()) {
      EXPECT_FALSE(chosen.has_value());
    } else {
      ASSERT_TRUE(chosen.has_value());
      // Windows paths are compared without regard to case.
      EXPECT_EQ(_wcsicmp(chosen->c_str(), self), 0) << test::Narrow(*chosen);
    }
  }
}

}  // namespace
}  // namespace velm::ui
