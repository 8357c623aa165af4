// The controls a wizard needs: a page set without tabs, a progress bar and a
// read-only log box painted in the window colour, not the form's.
#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/Buttons.h"
#include "ui/Form.h"
#include "ui/Labels.h"
#include "ui/Memo.h"
#include "ui/Notebook.h"
#include "ui/ProgressBar.h"

namespace velm::ui {
namespace {

using test::PumpUntil;
using test::UiTest;

class WizardControlsTest : public UiTest {};

// Controls on pages take Book.Page(n) as parent, so Book must be declared above them. cancels
// counts Cancel clicks, which the Escape test waits for.
class PagesForm : public Form {
 public:
  PagesForm()
      : Form({.caption = L"Pages", .clientWidth = 500, .clientHeight = 282, .border = BorderStyle::Dialog}) {
    SetCancelButton(&CancelButton);
    CancelButton.OnClick = [this] { ++cancels; };
  }
  Notebook Book{*this, {160, 8, 329, 217}, {L"Main", L"Inet", L"Done"}};
  Label Welcome{Book.Page(0), {16, 8, 0, 0}, L"Welcome"};
  ProgressBar Progress{Book.Page(1), {15, 35, 297, 17}};
  Memo Log{Book.Page(1), {16, 65, 297, 137}};
  Label Done{Book.Page(2), {16, 8, 0, 0}, L"Done"};
  Button NextButton{*this, {309, 253, 89, 24}, L"&Next >"};
  Button CancelButton{*this, {408, 253, 81, 24}, L"&Cancel"};
  int cancels = 0;
};

// GetWindowRect gives screen coordinates. MapWindowPoints from the desktop (nullptr) turns both
// corners, read as two POINTs, into the form's client coordinates.
RECT RectInForm(HWND child, HWND form) {
  RECT r{};
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(WizardControlsTest, OnePageShowsAtATimeAndPagePositionsAreRelativeToTheSet) {
  PagesForm form;
  form.Show();
  ASSERT_EQ(form.Book.PageCount(), 3);
  EXPECT_EQ(form.Book.PageName(1), L"Inet");
  EXPECT_EQ(form.Book.PageIndex(), 0);
  EXPECT_TRUE(::IsWindowVisible(form.Welcome.Handle()));
  EXPECT_FALSE(::IsWindowVisible(form.Log.Handle()));
  const RECT log = RectInForm(form.Log.Handle(), form.Handle());
  // The log at {16, 65} on a page of a set at {160, 8} lands at 176, 73. A page's origin is the
  // set's own origin, with no tab strip to offset it.
  EXPECT_EQ(log.left, 160 + 16);
  EXPECT_EQ(log.top, 8 + 65);
  EXPECT_EQ(log.right - log.left, 297);

  // The order 1, 2, 0, 1 visits every page and goes back to earlier ones. Each time, only the
  // label of the current page may be visible.
  for (const int page : {1, 2, 0, 1}) {
    form.Book.SetPageIndex(page);
    EXPECT_EQ(form.Book.PageIndex(), page);
    EXPECT_EQ(::IsWindowVisible(form.Welcome.Handle()) != FALSE, page == 0);
    EXPECT_EQ(::IsWindowVisible(form.Log.Handle()) != FALSE, page == 1);
    EXPECT_EQ(::IsWindowVisible(form.Done.Handle()) != FALSE, page == 2);
  }
  form.Book.SetPageIndex(7);  // out of range: nothing changes
  // Still 1, the last page the loop set.
  EXPECT_EQ(form.Book.PageIndex(), 1);
}

TEST_F(WizardControlsTest, ProgressBarKeepsItsPositionInsideTheRange) {
  PagesForm form;
  EXPECT_EQ(form.Progress.Position(), 0);
  EXPECT_EQ(form.Progress.Maximum(), 100);
  // SetPosition clamps to 0..Maximum: 42 stays, 250 becomes 100, and -3 becomes 0.
  form.Progress.SetPosition(42);
  EXPECT_EQ(form.Progress.Position(), 42);
  form.Progress.SetPosition(250);
  EXPECT_EQ(form.Progress.Position(), 100);
  form.Progress.SetPosition(-3);
  EXPECT_EQ(form.Progress.Position(), 0);
}

TEST_F(WizardControlsTest, LogBoxAddsAndReplacesLines) {
  PagesForm form;
  Memo& log = form.Log;
  EXPECT_EQ(log.LineCount(), 0u);
  // SetLastLine then replaces the last line. "Connecting..." is overwritten by "Downloading file
  // a...", so three lines remain.
  log.SetLastLine(L"first");  // an empty box gets the line
  log.AddLine(L"Connecting...");
  log.SetLastLine(L"Downloading file a...");
  log.AddLine(L"Disconnected.");
  EXPECT_EQ(log.Lines(), (std::vector<std::wstring>{L"first", L"Downloading file a...", L"Disconnected."}));
  EXPECT_EQ(log.LastLine(), L"Disconnected.");
  // Text joins the lines with CRLF and has no line break after the last one.
  EXPECT_EQ(log.Text(), L"first\r\nDownloading file a...\r\nDisconnected.");
  log.Clear();
  EXPECT_EQ(log.LineCount(), 0u);
  // The user cannot type into a read-only log.
  EXPECT_TRUE(::GetWindowLongPtrW(log.Handle(), GWL_STYLE) & ES_READONLY);
}

TEST_F(WizardControlsTest, ReadOnlyLogBoxIsPaintedInTheWindowColour) {
  PagesForm form;
  form.SetBackground(Color::FromRgb(200, 40, 40));  // a face colour nobody would give an edit
  form.Book.SetPageIndex(1);
  form.Show();
  HDC dc = ::GetDC(form.Log.Handle());
  // A read-only edit asks its parent with WM_CTLCOLORSTATIC, not WM_CTLCOLOREDIT. The parent must
  // answer with the window brush and set the DC background to the window colour, not the red form
  // colour.
  const auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(::GetParent(form.Log.Handle()),
                                                             WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                             reinterpret_cast<LPARAM>(form.Log.Handle())));
  EXPECT_EQ(brush, ::GetSysColorBrush(COLOR_WINDOW));
  EXPECT_EQ(::GetBkColor(dc), ::GetSysColor(COLOR_WINDOW));
  ::ReleaseDC(form.Log.Handle(), dc);
}

TEST_F(WizardControlsTest, EscapeInTheLogBoxPressesTheCancelButton) {
  PagesForm form;
  form.Book.SetPageIndex(1);
  form.Show();
  form.Log.AddLine(L"line");
  form.Log.SetFocus();
  ASSERT_TRUE(form.Log.Focused());
  ::PostMessageW(form.Log.Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
  ::PostMessageW(form.Log.Handle(), WM_KEYUP, VK_ESCAPE, 0xC0000001);
  // The key down carries repeat count 1. The key up also sets the previous-state and transition
  // bits (0xC0000001). Both are posted so they pass through the message loop, and Escape there
  // must click Cancel within 3 s.
  EXPECT_TRUE(PumpUntil(
      app(), [&] { return form.cancels == 1; }, 3000));
}

TEST_F(WizardControlsTest, HidingThePageOfTheFocusedControlMovesTheFocus) {
  PagesForm form;
  form.Book.SetPageIndex(1);
  form.Show();
  form.Log.SetFocus();
  ASSERT_TRUE(form.Log.Focused());
  // Hiding the page that holds the focused log must move the focus elsewhere. GetFocus must not be
  // left null.
  form.Book.SetPageIndex(2);
  EXPECT_FALSE(form.Log.Focused());
  EXPECT_NE(::GetFocus(), nullptr);
}

}  // namespace
}  // namespace velm::ui
