// VelmClient's start, links and end, end to end under Wine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <optional>
#include <thread>

#include "client/core/InstanceCheck.h"
#include "shared/DriverConsts.h"
#include "testbed/harness/ClientSuite.h"
#include "testbed/uidriver/UiDriver.h"

namespace velm::test {
namespace {
namespace ud = ui_driver;

using standin::ControlsWithCode;
using standin::EntryKind;

const std::wstring kSettingsFolder = L"C:\\users\\Public\\Documents\\Velmora\\";
const std::wstring kSettings = kSettingsFolder + L"settings.dat";

struct BoxQuery {
  DWORD pid;
  bool found = false;
};

BOOL CALLBACK MatchMessageBox(HWND window, LPARAM param) {
  auto& q = *reinterpret_cast<BoxQuery*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  wchar_t cls[16] = {};
  ::GetClassNameW(window, cls, 16);
  if (owner == q.pid && ::IsWindowVisible(window) && std::wstring(cls) == L"#32770") q.found = true;
  return !q.found;
}

// A visible message box (an error report, say) of the process.
bool HasMessageBox(DWORD pid) {
  BoxQuery q{pid};
  ::EnumWindows(MatchMessageBox, reinterpret_cast<LPARAM>(&q));
  return q.found;
}

size_t Opens(const std::vector<standin::RecordEntry>& record) {
  return std::count_if(record.begin(), record.end(), [](const auto& e) { return e.kind == EntryKind::Open; });
}

TEST_F(ClientTest, StartedBeforeTheServiceConnectsWhenThePipeAppears) {
  ClientProcess client(ClientFolder(L"early"));
  ASSERT_TRUE(WaitForLog("Velmora device found"));
  ::Sleep(1000);  // ten retries against a missing pipe
  EXPECT_EQ(CountContaining(ClientLog(), "Connected to service pipe"), 0u);

  ServiceStandIn service;
  ASSERT_TRUE(service.WaitClient(1, 10000));
  ASSERT_TRUE(WaitForLog("Connected to service pipe"));
  // Missing pipe (error 2) is retried silently.
  EXPECT_EQ(CountContaining(ClientLog(), "CreateFileW failed"), 0u);
}

TEST_F(ClientTest, StartedBeforeTheDriverFindsItWhenItIsLoaded) {
  Driver().Stop();
  ClientProcess client(ClientFolder(L"nodriver"));
  ::Sleep(800);
  EXPECT_EQ(CountContaining(ClientLog(), "Velmora device found"), 0u);
  Driver().Start();
  EXPECT_TRUE(WaitForLog("Velmora device found", 5000));
  EXPECT_EQ(CountContaining(ClientLog(), "CreateFileW failed"), 0u);
}

TEST_F(ClientTest, ASecondInstanceEndsWithoutTouchingAnything) {
  ServiceStandIn service;
  ClientProcess first(ClientFolder(L"first"));
  ASSERT_TRUE(service.WaitClient(1, 15000));
  ASSERT_TRUE(WaitForLog("Velmora device found"));
  // The link logs once it has checked who serves the pipe, after the service saw it connect.
  ASSERT_TRUE(WaitForLog("Connected to service pipe"));
  const std::wstring settings = L"C:\\users\\Public\\Documents\\Velmora\\settings.dat";
  ASSERT_TRUE(WaitUntil([&] { return FileExists(settings); }, 5000));
  const auto settingsBefore = ReadFileBytes(settings);
  WIN32_FILE_ATTRIBUTE_DATA before{}, after{};
  ::GetFileAttributesExW(settings.c_str(), GetFileExInfoStandard, &before);
  const size_t logBefore = ClientLog().size();

  ClientProcess second(ClientFolder(L"second"));
  const auto code = second.Wait(10000);
  ASSERT_TRUE(code.has_value()) << "the second client must end by itself";
  EXPECT_EQ(*code, 0u);

  EXPECT_EQ(service.Clients(), 1) << "no second pipe client";
  EXPECT_EQ(Opens(standin::ReadRecord()), 1u) << "no second device handle";
  ::GetFileAttributesExW(settings.c_str(), GetFileExInfoStandard, &after);
  EXPECT_EQ(ReadFileBytes(settings), settingsBefore);
  EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0);
  EXPECT_EQ(ClientLog().size(), logBefore);
  EXPECT_TRUE(first.Running());
}

TEST_F(ClientTest, ClosingTheMainWindowSendsClientExit) {
  ClientProcess client(ClientFolder(L"close"));
  ASSERT_TRUE(WaitForLog("Velmora device found"));
  ASSERT_TRUE(client.Close());
  const auto exits = ControlsWithCode(standin::ReadRecord(), IOCTL_CLIENT_EXIT);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].inputLength, 0u);
}

TEST_F(ClientTest, ClosingTheTaskbarEntryKeepsTheQuestionOnScreen) {
  ServiceStandIn service;
  ClientProcess client(ClientFolder(L"taskbar"));
  ASSERT_TRUE(service.WaitClient(1, 15000));
  size_t answers = 0;
  for (const std::string request :
       {"TRANSFER_ALERT 64 C:\\x\\a.exe", "TRANSFER_RED_ALERT C:\\x\\bad.exe Trojan.X High"}) {
    SCOPED_TRACE(request);
    ASSERT_TRUE(service.SendWords({0}, request));
    HWND alert = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (alert = client.VisibleAlert(request.starts_with("TRANSFER_ALERT"))) != nullptr; }));
    HWND entry = client.Window(L"Velm Alert", true);
    ASSERT_NE(entry, nullptr) << "the alert has its taskbar entry";
    // What the taskbar's Close sends, and a plain close request to it.
    ::PostMessageW(entry, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::PostMessageW(entry, WM_CLOSE, 0, 0);
    ::Sleep(1500);
    ASSERT_TRUE(client.Running());
    EXPECT_TRUE(ui_driver::IsVisible(alert));
    ui_driver::PressKey(alert, VK_RETURN);
    EXPECT_TRUE(WaitUntil([&] { return service.Received(0).size() > answers; }, 5000));
    answers = service.Received(0).size();
  }
  EXPECT_TRUE(ControlsWithCode(standin::ReadRecord(), IOCTL_CLIENT_EXIT).empty());
  // A close request to the hidden main window still ends it, as uninstalling needs.
  ASSERT_TRUE(client.Close());
  EXPECT_EQ(ControlsWithCode(standin::ReadRecord(), IOCTL_CLIENT_EXIT).size(), 1u);
}

TEST_F(ClientTest, ABrokenPipeEndsTheLinkAndALaterAnswerOnlyLogs) {
  for (const char* mode : {"close", "disconnect"}) {
    ::DeleteFileW(kClientLog);
    ServiceStandIn service;
    ClientProcess client(ClientFolder(L"broken"));
    ASSERT_TRUE(service.WaitClient(1, 15000));
    ASSERT_TRUE(service.SendWords({0}, "TRANSFER_ALERT 64 C:\\nowhere\\app.exe"));
    HWND alert = client.WaitForVisible(kAlertCaption);
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(service.Break({0}, std::string(mode) == "close" ? BreakMode::Close : BreakMode::Disconnect));
    ::Sleep(700);  // the link ends; the input guard passes
    const size_t linesAfterBreak = ClientLog().size();
    ::Sleep(1000);
    EXPECT_EQ(ClientLog().size(), linesAfterBreak) << mode << ": no retry loop after the end";

    ::PostMessageW(ud::FindChildByText(alert, L"Continue"), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindowVisible(alert); }, 5000));
    EXPECT_TRUE(client.Running());
    EXPECT_TRUE(service.Received(0).empty());
    EXPECT_EQ(CountContaining(ClientLog(), "At\" at \"TCommunicator.SendToServer"), 1u) << mode;
    ASSERT_TRUE(client.Close());
  }
}

TEST_F(ClientTest, MessagesAreHandledOneAtATimeInOrder) {
  ServiceStandIn service;
  ClientProcess client(ClientFolder(L"order"));
  ASSERT_TRUE(service.WaitClient(1, 15000));
  for (const char* name : {"a", "b", "c", "d"})
    ASSERT_TRUE(service.SendMessage({0}, {"TRANSFER_ALERT", "64", std::string("C:\\x\\") + name + ".exe"}));
  ASSERT_TRUE(WaitUntil([] { return CountContaining(ClientLog(), "before show alert") == 4; }));
  std::vector<std::string> files;
  for (const auto& line : ClientLog())
    if (line.find("FileName = ") != std::string::npos) files.push_back(line);
  ASSERT_EQ(files.size(), 4u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NE(files[i].find(std::string("\\x\\") + "abcd"[i] + ".exe"), std::string::npos);
}

// A lock on the settings file at logon (error 32): the client starts with its
// defaults, and what the service sends at once still arrives.
TEST_F(ClientTest, ALockedSettingsFileAtStartLosesNoServiceMessage) {
  ::CreateDirectoryW(L"C:\\users\\Public\\Documents", nullptr);
  ::CreateDirectoryW(kSettingsFolder.c_str(), nullptr);
  UniqueHandle lock(::CreateFileW(kSettings.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(lock.valid());
  ServiceStandIn service;
  ClientProcess client(ClientFolder(L"locked"));
  ASSERT_TRUE(service.WaitClient(1, 15000));
  ASSERT_TRUE(service.SendWords({0}, "SET_CONFIG"));
  ASSERT_TRUE(service.SendWords({0}, "TRANSFER_ALERT 64 C:\\x\\locked.exe"));

  ASSERT_TRUE(WaitUntil([] { return standin::ProductControls(standin::ReadRecord()).size() >= 18; }, 20000))
      << "the driver got no configuration";
  const auto record = standin::ProductControls(standin::ReadRecord());
  EXPECT_EQ(ControlsWithCode(record, IOCTL_REGISTER_PROCESS).size(), 17u);
  EXPECT_EQ(ControlsWithCode(record, IOCTL_SET_CONFIG).size(), 1u);
  EXPECT_NE(client.WaitForVisible(kAlertCaption), nullptr) << "the alert never came";
  EXPECT_FALSE(HasMessageBox(client.pid())) << "no error box at start";
  EXPECT_EQ(CountContaining(ClientLog(), "defaults apply until it is next used"), 1u);
  EXPECT_TRUE(client.Running());
}

// Without the driver every command takes its 21 attempts; that happens on the
// driver link's thread, so the alert that follows a configuration request
// comes at once and the main window keeps answering.
TEST_F(ClientTest, ASetConfigWithoutTheDriverDoesNotHoldTheClient) {
  Driver().Stop();
  ServiceStandIn service;
  ClientProcess client(ClientFolder(L"nodriverconfig"));
  ASSERT_TRUE(service.WaitClient(1, 15000));
  ASSERT_TRUE(service.SendWords({0}, "SET_CONFIG"));
  ASSERT_TRUE(service.SendWords({0}, "TRANSFER_ALERT 64 C:\\x\\after.exe"));
  EXPECT_NE(client.WaitForVisible(kAlertCaption, 8000), nullptr) << "the alert waited for the driver";
  HWND main = client.Window(L"Velm Client");
  ASSERT_NE(main, nullptr);
  DWORD_PTR result = 0;
  EXPECT_NE(::SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result), 0)
      << "the main window does not answer";
}

// A service that stops reading: the client's answers fill the pipe, then each
// further answer waits its limit and is dropped; the client keeps showing
// alerts and its windows keep answering.
TEST_F(ClientTest, AServiceThatStopsReadingCannotFreezeTheClient) {
  ServiceStandIn service;
  ClientProcess client(ClientFolder(L"stalled"));
  ASSERT_TRUE(service.WaitClient(1, 15000));
  ASSERT_TRUE(service.Stall({0}));
  const std::string dropped = "did not take the block within 5000 ms; message dropped";
  for (int i = 0; i < 40 && CountContaining(ClientLog(), dropped) < 2; ++i) {
    ASSERT_TRUE(service.SendMessage({0}, {"TRANSFER_ALERT", "64", "C:\\x\\stalled" + std::to_string(i) + ".exe"}))
        << "the client stopped reading at answer " << i;
    HWND alert = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (alert = client.VisibleAlert(true)) != nullptr; }, 10000))
        << "no alert for request " << i;
    ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
    ::PostMessageW(ud::FindChildByText(alert, L"Continue"), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindowVisible(alert); }, 10000)) << "answer " << i << " hangs";
  }
  EXPECT_EQ(CountContaining(ClientLog(), dropped), 2u);
  DWORD_PTR result = 0;
  EXPECT_NE(::SendMessageTimeoutW(client.Window(L"Velm Client"), WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result),
            0);
  ASSERT_TRUE(service.Resume({0}));
}

// A window of this process made to look like a client's main window (its
// class and caption) that answers the client's query with this process's id,
// from a thread of its own that handles its messages.
class LookAlikeMainWindow {
 public:
  LookAlikeMainWindow() {
    UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    thread_ = std::thread([this, event = ready.get()] { Run(event); });
    ::WaitForSingleObject(ready.get(), 10000);
  }
  ~LookAlikeMainWindow() {
    ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    static const UINT query = ::RegisterWindowMessageW(kInstanceQueryName);
    if (message == query) return static_cast<LRESULT>(::GetCurrentProcessId());
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  void Run(HANDLE ready) {
    threadId_ = ::GetCurrentThreadId();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmForm";
    ::RegisterClassW(&wc);
    window_ = ::CreateWindowExW(0, L"VelmForm", kMainFormCaption, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ::SetEvent(ready);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    ::DestroyWindow(window_);
  }

  std::thread thread_;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;
};

// Any program of the user can create the single-instance mutex (here this
// test does, with nothing that answers as a client): the client starts all
// the same, shows its tray icon, connects and logs why; a real client then
// still keeps a further one out.
TEST_F(ClientTest, AProgramHoldingTheInstanceMutexDoesNotKeepTheClientAway) {
  struct Case {
    const char* name;
    const wchar_t* sddl;  // the mutex's security descriptor, or none
    bool lookAlike;       // a window with the client's class and caption that answers
  } cases[] = {
      {"held and nothing more", nullptr, false},
      {"held, and others may only wait on it", L"D:(A;;0x00100000;;;WD)", false},
      {"held, beside a look-alike main window in another program", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(kClientLog);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (c.sddl) {
      ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &descriptor,
                                                                         nullptr));
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    UniqueHandle mutex(::CreateMutexW(&attributes, TRUE, L"VelmClient {C7702D88-5C23-4BD4-A559-0595D821C7AD}"));
    if (descriptor) ::LocalFree(descriptor);
    ASSERT_TRUE(mutex.valid());
    std::optional<LookAlikeMainWindow> lookAlike;
    if (c.lookAlike) {
      lookAlike.emplace();
      ASSERT_NE(lookAlike->window(), nullptr);
    }

    ServiceStandIn service;
    ClientProcess client(ClientFolder(L"squatted"));
    ASSERT_TRUE(service.WaitClient(1, 30000)) << "the client kept away";
    EXPECT_TRUE(WaitForLog("held by a program that does not answer as a client", 5000));
    ASSERT_TRUE(ud::OpenTrayMenu(client.pid(), 10000)) << "no tray icon";
    HWND menu = ud::OpenMenuWindow();
    ASSERT_NE(menu, nullptr);
    ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(WaitUntil([] { return ud::OpenMenuWindow() == nullptr; }, 5000));

    if (c.lookAlike) {
      // The client that runs without the mutex answers: a further one ends.
      ClientProcess further(ClientFolder(L"further"));
      const auto code = further.Wait(20000);
      ASSERT_TRUE(code.has_value()) << "a further client must end by itself";
      EXPECT_EQ(*code, 0u);
      EXPECT_EQ(service.Clients(), 1) << "no second pipe client";
    }
    ASSERT_TRUE(client.Close());
  }
}

}  // namespace
}  // namespace velm::test
