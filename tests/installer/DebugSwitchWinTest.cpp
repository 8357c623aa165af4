// DebugSwitch.exe driven through its window as a user would, with the driver
// stand-in recording the debug-mode commands.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "shared/DriverConsts.h"
#include "shared/Logger.h"
#include "testbed/support/DriverSuite.h"
#include "testbed/support/ScreenDpi.h"
#include "testbed/support/TestSupport.h"
#include "testbed/uidriver/LayoutCheck.h"
#include "testbed/uidriver/UiDriver.h"
#include "testbed/harness/ClientHarness.h"
#include "testbed/harness/LinkClient.h"

namespace velm {
namespace {

namespace ud = ui_driver;
using test::Narrow;

constexpr const wchar_t* kKey = kDebugModeKeyPath;
const std::wstring kSwitchLog = L"C:\\DebugSwitch.exe-log.txt";

bool KeyExists(const std::wstring& path = kKey) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

void CreateKey(const std::wstring& path) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
}

struct WindowOfProcess {
  DWORD pid;
  const wchar_t* className;  // nullptr: any
  HWND found = nullptr;
};

BOOL CALLBACK MatchProcessWindow(HWND hwnd, LPARAM param) {
  auto* q = reinterpret_cast<WindowOfProcess*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[64] = {};
  ::GetClassNameW(hwnd, cls, 64);
  if (pid != q->pid || !::IsWindowVisible(hwnd) || (q->className && std::wstring(cls) != q->className))
    return TRUE;
  q->found = hwnd;
  return FALSE;
}

// A visible message box of the process, or nullptr.
HWND MessageBoxOf(DWORD pid) {
  WindowOfProcess q{pid, L"#32770"};
  ::EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&q));
  return q.found;
}

class DebugSwitchTest : public test::DriverSuite {
 protected:
  void SetUp() override {
    DriverSuite::SetUp();
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
    ::DeleteFileW(kSwitchLog.c_str());
  }
  void TearDown() override {
    if (process_) process_->Terminate();
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
    ::DeleteFileW(kSwitchLog.c_str());
  }
  void StartSwitch() {
    process_ = std::make_unique<test::ChildProcess>(test::BinFolder() + L"DebugSwitch.exe", L"");
    ASSERT_TRUE(test::WaitUntil([&] { return (form_ = ud::FindTopWindow(L"Form2", {}, true)) != nullptr; }));
    label_ = ud::FindChildByText(form_, L"Debug Mode = OFF");
    ASSERT_NE(label_, nullptr) << "the label starts at OFF";
  }
  // Clicks a button and waits until the label shows `label`.
  void Press(const wchar_t* button, const wchar_t* label) {
    HWND b = ud::FindChildByText(form_, button);
    ASSERT_NE(b, nullptr);
    ud::Click(b);
    ASSERT_TRUE(test::WaitUntil([&] { return ud::Text(label_) == label; }, 10000)) << Narrow(label);
  }
  // Product commands that reached the driver, by name.
  std::vector<uint32_t> Commands() {
    std::vector<uint32_t> codes;
    for (const auto& e : standin::ReadRecord())
      if (e.kind == standin::EntryKind::Control) codes.push_back(e.code);
    return codes;
  }
  // No box within a short while: the click was silent.
  bool StaysSilent(DWORD ms = 1500) {
    return !test::WaitUntil([&] { return MessageBoxOf(process_->pid()) != nullptr; }, ms);
  }

  std::unique_ptr<test::ChildProcess> process_;
  HWND form_ = nullptr;
  HWND label_ = nullptr;
};

TEST_F(DebugSwitchTest, OnCreatesTheKeyAndTellsTheDriverSilentlyEachTime) {
  StartSwitch();
  Press(L"Debug Mode ON", L"Debug Mode = ON");
  EXPECT_TRUE(test::WaitUntil([] { return KeyExists(); }, 5000));
  EXPECT_TRUE(StaysSilent());
  Press(L"Debug Mode ON", L"Debug Mode = ON");
  EXPECT_TRUE(StaysSilent()) << "ON twice shows nothing";
  EXPECT_TRUE(KeyExists());
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{IOCTL_DEBUG_ON, IOCTL_DEBUG_ON}));
}

TEST_F(DebugSwitchTest, OffDeletesTheKeyWithEverySubKey) {
  CreateKey(std::wstring(kKey) + L"\\First\\Deeper");
  CreateKey(std::wstring(kKey) + L"\\Second");
  StartSwitch();
  Press(L"Debug Mode OFF", L"Debug Mode = OFF");
  EXPECT_TRUE(test::WaitUntil([] { return !KeyExists(); }, 5000));
  EXPECT_TRUE(StaysSilent());
  EXPECT_EQ(Commands(), std::vector<uint32_t>{IOCTL_DEBUG_OFF});
}

TEST_F(DebugSwitchTest, OffWithoutTheKeyShowsWhichKeyCouldNotBeOpened) {
  StartSwitch();
  Press(L"Debug Mode ON", L"Debug Mode = ON");
  ASSERT_TRUE(test::WaitUntil([] { return KeyExists(); }, 5000));
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
  Press(L"Debug Mode OFF", L"Debug Mode = OFF");
  const std::wstring text = ud::AnswerMessageBox(L"DebugSwitch", L"OK", 10000);
  EXPECT_EQ(text,
            L"Unable to open key \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwell\\Velmora\\DebugMode\" for write.");
  EXPECT_EQ(ud::Text(label_), L"Debug Mode = OFF");
  EXPECT_TRUE(StaysSilent()) << "no second box follows";
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{IOCTL_DEBUG_ON, IOCTL_DEBUG_OFF}));
}

// A command that does not reach the driver is never shown as done: the user
// gets a box saying so, the log a line, and the label the state that is true
// (no driver, or the mode the driver kept). The key changes all the same: it
// switches the logs, which help most when the driver is in trouble.
TEST_F(DebugSwitchTest, ACommandTheDriverDidNotGetIsShownAndTheLabelStaysTrue) {
  enum class Fault { Stopped, Refused, OpenDenied };
  const struct {
    const char* name;
    Fault fault;
    const wchar_t* button;
    const wchar_t* label;        // afterwards
    const wchar_t* boxText;      // a part of the box's text
    const char* logText;         // a part of the log
    bool keyAfter;
  } cases[] = {
      {"driver stopped", Fault::Stopped, L"Debug Mode ON", L"Driver not running", L"is not running",
       "\"SendCommandDevice Cannot find Velmora device\" at \"SendCommandDevice\"", true},
      {"command refused", Fault::Refused, L"Debug Mode OFF", L"Debug Mode = ON", L"did not take the command",
       "\"DeviceIoControl failed ", false},
      {"open denied", Fault::OpenDenied, L"Debug Mode OFF", L"Debug Mode = ON", L"Error #5",
       "\"CreateFileW failed Error #5 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver().Start();
    Driver().Reset();
    CreateKey(kKey);  // logging on at the switch's start
    ::DeleteFileW(kSwitchLog.c_str());
    StartSwitch();
    Press(L"Debug Mode ON", L"Debug Mode = ON");  // the driver took this one
    switch (c.fault) {
      case Fault::Stopped: Driver().Stop(); break;
      case Fault::Refused: Driver().RefuseNext(1); break;
      case Fault::OpenDenied: Driver().DenyOpens(true); break;
    }
    if (c.fault == Fault::Stopped) {
      // The label first goes back to OFF through a working OFF, so ON must not show.
      Driver().Start();
      Press(L"Debug Mode OFF", L"Debug Mode = OFF");
      Driver().Stop();
    }
    HWND b = ud::FindChildByText(form_, c.button);
    ASSERT_NE(b, nullptr);
    ud::Click(b);
    const std::wstring text = ud::AnswerMessageBox(L"", L"OK", 10000);
    EXPECT_NE(text.find(c.boxText), std::wstring::npos) << Narrow(text);
    EXPECT_EQ(ud::Text(label_), c.label);
    EXPECT_TRUE(test::WaitUntil([&] { return KeyExists() == c.keyAfter; }, 5000));
    EXPECT_TRUE(StaysSilent()) << "one box only";
    const auto log = test::ReadFileBytes(kSwitchLog);
    ASSERT_TRUE(log.has_value());
    EXPECT_NE(log->find(c.logText), std::string::npos) << *log;
    EXPECT_NE(log->find("\"The driver did not get the command Error #"), std::string::npos) << *log;
    if (c.fault == Fault::Stopped) {
      ::Sleep(300);
      test::SaveScreenshot(form_, L"debug-switch-no-driver");
      const auto problems = ud::LayoutProblems(form_, 96);
      EXPECT_TRUE(problems.empty()) << test::Joined(problems);
    }
    process_->Terminate();
    process_.reset();
  }
}

RECT ScreenRect(HWND w) {
  RECT r{};
  ::GetWindowRect(w, &r);
  return r;
}

// The label fits inside the window and never reaches into a button, in both
// states; the whole window passes the layout check after ON and after OFF, at
// 96 and at 144 DPI.
TEST_F(DebugSwitchTest, LabelAndButtonsDoNotOverlapAndTheScreenshotIsSaved) {
  for (const DWORD dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    std::optional<test::ScreenDpi> screen;
    if (dpi != 96) screen.emplace(dpi);
    StartSwitch();
    RECT client{};
    ::GetClientRect(form_, &client);
    ::MapWindowPoints(form_, nullptr, reinterpret_cast<POINT*>(&client), 2);
    const struct {
      const wchar_t* button;
      const wchar_t* state;
    } steps[] = {{L"Debug Mode ON", L"Debug Mode = ON"}, {L"Debug Mode OFF", L"Debug Mode = OFF"}};
    for (const auto& [button, state] : steps) {
      Press(button, state);
      const auto problems = ud::LayoutProblems(form_, dpi);
      EXPECT_TRUE(problems.empty()) << "after " << Narrow(button) << ":" << test::Joined(problems);
      const RECT label = ScreenRect(label_);
      RECT overlap{};
      for (const wchar_t* other : {L"Debug Mode ON", L"Debug Mode OFF"}) {
        const RECT b = ScreenRect(ud::FindChildByText(form_, other));
        EXPECT_FALSE(::IntersectRect(&overlap, &label, &b)) << Narrow(state) << " / " << Narrow(other);
        EXPECT_TRUE(b.left >= client.left && b.right <= client.right && b.bottom <= client.bottom);
      }
      EXPECT_TRUE(label.left >= client.left && label.right <= client.right) << Narrow(state);
    }
    ::Sleep(300);
    test::SaveScreenshot(form_, dpi == 96 ? L"debug-switch" : L"debug-switch-144dpi");
    process_->Terminate();
    process_.reset();
    const HWND gone = form_;
    ASSERT_TRUE(test::WaitUntil([gone] { return !::IsWindow(gone); }, 5000));
  }
}

}  // namespace
}  // namespace velm
