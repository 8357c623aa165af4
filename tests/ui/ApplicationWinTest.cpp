// The application object: taskbar window, main form, loop, error report.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/ui/UiTestSupport.h"
#include "ui/Buttons.h"
#include "ui/ErrorReport.h"
#include "ui/Form.h"

namespace velm::ui {
namespace {

using test::PumpUntil;
using test::UiTest;

class ApplicationTest : public UiTest {};

std::wstring WindowText(HWND hwnd) {
  wchar_t text[256] = {};
  ::GetWindowTextW(hwnd, text, 256);
  return text;
}

TEST_F(ApplicationTest, TitleIsTheTaskbarWindowsText) {
  EXPECT_EQ(WindowText(app().Handle()), L"Velm Alert");
  app().SetTitle(L"Other");
  EXPECT_EQ(WindowText(app().Handle()), L"Other");
}

TEST_F(ApplicationTest, OnlyOneApplicationAtATime) {
  EXPECT_THROW(Application second, Error);
  EXPECT_EQ(Application::Current(), &app());
}

TEST_F(ApplicationTest, TaskbarEntryShowsAndHidesAndOwnsTheForms) {
  Form form({.caption = L"Alert", .clientWidth = 455, .clientHeight = 294});
  EXPECT_EQ(::GetWindow(form.Handle(), GW_OWNER), app().Handle());
  EXPECT_EQ(::GetWindowLongPtrW(form.Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  EXPECT_EQ(::GetWindowLongPtrW(app().Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
  EXPECT_FALSE(::IsWindowVisible(app().Handle()));
  app().ShowTaskbarEntry();
  EXPECT_TRUE(::IsWindowVisible(app().Handle()));
  // The entry carries the program's icon in both sizes once it is shown.
  for (WPARAM size : {ICON_BIG, ICON_SMALL})
    EXPECT_NE(::SendMessageW(app().Handle(), WM_GETICON, size, 0), 0) << size;
  RECT r{};
  ::GetWindowRect(app().Handle(), &r);
  EXPECT_EQ(r.right - r.left, 0);  // an entry, not a window on the screen
  app().HideTaskbarEntry();
  EXPECT_FALSE(::IsWindowVisible(app().Handle()));
}

// An alert opens the options window and the options window goes again: the
// alert keeps the taskbar entry and gets the activation back.
TEST_F(ApplicationTest, HidingASecondFormLeavesTheFirstItsEntryAndTheActivation) {
  Form alert({.caption = L"Alert", .clientWidth = 300, .clientHeight = 200});
  Form options({.caption = L"Options", .clientWidth = 300, .clientHeight = 200});
  app().ShowTaskbarEntry();
  alert.Show();
  alert.BringToFront();
  options.Show();
  options.BringToFront();
  PumpUntil(app(), [&] { return ::GetActiveWindow() == options.Handle(); });
  ASSERT_EQ(::GetActiveWindow(), options.Handle());
  EXPECT_EQ(app().VisibleForm(), options.Handle());

  options.Hide();
  app().HideTaskbarEntry();
  PumpUntil(app(), [&] { return ::GetActiveWindow() == alert.Handle(); });
  EXPECT_EQ(::GetActiveWindow(), alert.Handle());
  EXPECT_TRUE(::IsWindowVisible(app().Handle())) << "the alert lost its taskbar entry";

  alert.Hide();
  app().HideTaskbarEntry();
  EXPECT_FALSE(::IsWindowVisible(app().Handle()));
  EXPECT_EQ(app().VisibleForm(), nullptr);
}

TEST_F(ApplicationTest, TerminateBeforeRunMakesRunReturnAtOnce) {
  Form main({.caption = L"Velm Client"});
  app().SetMainForm(&main);
  app().SetShowMainForm(false);
  app().Terminate();
  app().Run();
  EXPECT_TRUE(app().Terminated());
  EXPECT_FALSE(main.Visible());  // the hidden main window is never shown
}

TEST_F(ApplicationTest, ClosingTheMainFormRunsOnCloseAndEndsTheLoop) {
  Form main({.caption = L"Velm Client"});
  Form other({.caption = L"Other"});
  int closes = 0;
  main.OnClose = [&](CloseAction&) { ++closes; };
  app().SetMainForm(&main);
  app().SetShowMainForm(false);
  ::PostMessageW(other.Handle(), WM_CLOSE, 0, 0);  // another form only hides
  ::PostMessageW(main.Handle(), WM_CLOSE, 0, 0);   // as the uninstaller does
  app().Run();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(app().Terminated());
}

TEST_F(ApplicationTest, CloseActionNoneKeepsAFormOpen) {
  Form form({.caption = L"Stays"});
  form.OnClose = [](CloseAction& action) { action = CloseAction::None; };
  form.Show();
  form.Close();
  EXPECT_TRUE(form.Visible());
  form.OnClose = nullptr;
  form.Close();
  EXPECT_FALSE(form.Visible());
}

// The report as the user sees it: a box titled with the application title,
// showing the text with a full stop and the error icon; the loop runs on.
struct SeenBox {
  std::wstring title;
  std::wstring text;
  bool errorIcon = false;
};

BOOL CALLBACK CollectStatic(HWND child, LPARAM param) {
  auto& seen = *reinterpret_cast<SeenBox*>(param);
  wchar_t cls[32] = {};
  ::GetClassNameW(child, cls, 32);
  if (_wcsicmp(cls, L"Static") != 0) return TRUE;
  if ((::GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    const auto icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
    seen.errorIcon = seen.errorIcon || icon == ::LoadIconW(nullptr, IDI_ERROR);
  } else if (const std::wstring t = WindowText(child); !t.empty()) {
    seen.text = t;
  }
  return TRUE;
}

BOOL CALLBACK FindDialogBox(HWND hwnd, LPARAM found) {
  wchar_t cls[16] = {};
  ::GetClassNameW(hwnd, cls, 16);
  if (wcscmp(cls, L"#32770") != 0 || !::IsWindowVisible(hwnd)) return TRUE;
  *reinterpret_cast<HWND*>(found) = hwnd;
  return FALSE;
}

// Waits for the box on the main thread, records it and presses OK.
void AnswerErrorBox(DWORD mainThread, SeenBox& seen) {
  for (int i = 0; i < 500; ++i) {
    HWND box = nullptr;
    ::EnumThreadWindows(mainThread, FindDialogBox, reinterpret_cast<LPARAM>(&box));
    if (box) {
      seen.title = WindowText(box);
      ::EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&seen));
      ::SendMessageW(box, WM_COMMAND, IDOK, 0);
      return;
    }
    ::Sleep(20);
  }
}

TEST_F(ApplicationTest, AnExceptionInAHandlerShowsTheErrorBoxAndTheLoopRunsOn) {
  app().OnException = nullptr;  // the real box
  Form form({.caption = L"Form", .position = FormPosition::ScreenCenter});
  Button fails(form, {10, 10, 80, 25}, L"Fails");
  Button works(form, {100, 10, 80, 25}, L"Works");
  fails.OnClick = [] { throw std::runtime_error("Disk full"); };
  int worked = 0;
  works.OnClick = [&] {
    ++worked;
    app().Terminate();
  };
  form.Show();
  SeenBox seen;
  std::atomic<bool> loopEnded = false;
  // Answers the box, then clicks the second button through the loop; ends the
  // loop itself only if the test went wrong.
  std::thread user([&] {
    AnswerErrorBox(::GetWindowThreadProcessId(form.Handle(), nullptr), seen);
    ::PostMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(works.Id(), BN_CLICKED),
                   reinterpret_cast<LPARAM>(works.Handle()));
    for (int i = 0; i < 1000 && !loopEnded; ++i) ::Sleep(10);
    if (!loopEnded) app().Terminate();
  });
  ::PostMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(fails.Id(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(fails.Handle()));
  app().Run();
  loopEnded = true;
  user.join();
  EXPECT_EQ(seen.title, L"Velm Alert");
  EXPECT_EQ(seen.text, L"Disk full.");
  EXPECT_TRUE(seen.errorIcon);
  EXPECT_EQ(worked, 1);
}

TEST_F(ApplicationTest, HandlerErrorsReachOnExceptionWithTheirText) {
  Form form({.caption = L"Form"});
  Button button(form, {10, 10, 80, 25}, L"B");
  button.OnClick = [] { throw Error(L"Access denied."); };
  ::SendMessageW(button.Handle(), BM_CLICK, 0, 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], L"Access denied.");
  EXPECT_EQ(ErrorReportText(errors_[0]), L"Access denied.");
}

}  // namespace
}  // namespace velm::ui
