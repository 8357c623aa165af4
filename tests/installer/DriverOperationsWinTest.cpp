// The installer's service operations against Wine's real service manager,
// each run in a fresh helper process so its log lines can be read.
#include <gtest/gtest.h>

#include <string>

#include "shared/Logger.h"
#include "shared/WinHandle.h"
#include "testbed/support/TestSupport.h"
#include "testbed/harness/LinkClient.h"
#include "tests/installer/ServiceEntries.h"

namespace velm {
namespace {

using test::Narrow;

const std::wstring kOpsLog = L"C:\\velminstops.exe-log.txt";
const std::wstring kEntry = L"VelmOpsTestService";
const std::wstring kMissing = L"VelmOpsNoSuchService";
constexpr wchar_t kPolicies[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// Runs the helper to its end; what it printed, without the line end.
std::string Ops(const std::wstring& args) {
  DWORD code = 1;
  std::string out = test::RunHelper(L"velminstops.exe", args, &code);
  EXPECT_EQ(code, 0u) << Narrow(args);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A command line as one argument of the helper's: inner quotes escaped.
std::wstring Quoted(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

// Log messages without their timestamps.
std::vector<std::string> OpsLog() {
  auto bytes = test::ReadFileBytes(kOpsLog);
  std::vector<std::string> lines = bytes ? test::SplitCrLfLines(*bytes) : std::vector<std::string>{};
  for (auto& line : lines)
    if (const size_t at = line.find("   "); at != std::string::npos) line = line.substr(at + 3);
  return lines;
}

std::string Line(const std::wstring& text, const std::wstring& where) {
  return "\"" + Narrow(text) + "\" at \"" + Narrow(where) + "\"";
}

// The service stand-in on pipes of its own, so it never meets a product test.
std::wstring StandInCommandLine() {
  return L"\"" + test::BinFolder() +
         L"VelmoraServiceStandIn.exe\" --pipe \\\\.\\pipe\\velm-ops-test"
         L" --control \\\\.\\pipe\\velm-ops-test-control --record C:\\velm-ops-service.txt";
}

class DriverOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetDebugMode(true);
    ::DeleteFileW(kOpsLog.c_str());
    test::RemoveServiceEntry(kEntry);
  }
  void TearDown() override {
    test::RemoveServiceEntry(kEntry);
    test::SetDebugMode(false);
    ::DeleteFileW(kOpsLog.c_str());
  }
  void Install(const std::wstring& image) { Ops(L"install " + Quoted(image) + L" " + kEntry + L" 3 0x10"); }
};

TEST_F(DriverOperationsTest, InstallStartStopUninstallOneEntry) {
  Install(StandInCommandLine());
  auto e = test::QueryServiceEntry(kEntry);
  ASSERT_TRUE(e.exists);
  EXPECT_EQ(e.type & ~SERVICE_INTERACTIVE_PROCESS, DWORD{SERVICE_WIN32_OWN_PROCESS});
  EXPECT_EQ(e.startType, DWORD{SERVICE_DEMAND_START});
  EXPECT_EQ(e.imagePath, StandInCommandLine()) << "the image path goes in unchanged";

  Ops(L"start " + kEntry);
  EXPECT_TRUE(test::WaitForServiceState(kEntry, SERVICE_RUNNING));
  Ops(L"stop " + kEntry);
  EXPECT_TRUE(test::WaitForServiceState(kEntry, SERVICE_STOPPED));
  Ops(L"uninstall " + kEntry);
  EXPECT_TRUE(test::WaitForServiceState(kEntry, 0));
  EXPECT_TRUE(OpsLog().empty()) << "no failure, no line";
}

// An entry of that name is one of ours from an earlier install: it keeps its
// "CreateService failed" line and gets this install's image path and types.
TEST_F(DriverOperationsTest, AnExistingEntryIsBroughtToWhatThisInstallWrites) {
  Install(L"C:\\elsewhere\\other.exe");
  Ops(L"install " + Quoted(StandInCommandLine()) + L" " + kEntry + L" 2 0x110");
  const auto e = test::QueryServiceEntry(kEntry);
  EXPECT_EQ(e.imagePath, StandInCommandLine());
  EXPECT_EQ(e.startType, DWORD{SERVICE_AUTO_START});
  EXPECT_EQ(e.type, DWORD{SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS});
  EXPECT_EQ(OpsLog(),
            std::vector<std::string>{Line(L"CreateService failed " + ErrorText(1073), L"InstallDriver")});
}

TEST_F(DriverOperationsTest, StartingARunningEntryNamesItInTheLog) {
  Install(StandInCommandLine());
  Ops(L"start " + kEntry);
  ASSERT_TRUE(test::WaitForServiceState(kEntry, SERVICE_RUNNING));
  Ops(L"start " + kEntry);
  EXPECT_EQ(OpsLog(), std::vector<std::string>{
                          Line(L"StartService failed " + kEntry + L" " + ErrorText(1056), L"StartDriver")});
}

TEST_F(DriverOperationsTest, StoppingAStoppedEntryIsLogged) {
  Install(StandInCommandLine());
  Ops(L"stop " + kEntry);
  EXPECT_EQ(OpsLog(),
            std::vector<std::string>{Line(L"ControlService failed " + ErrorText(1062), L"StopDriver")});
}

TEST_F(DriverOperationsTest, AMissingEntryStopsEachOperationAtOpenService) {
  const struct {
    const wchar_t* op;
    std::wstring message;
    const wchar_t* where;
  } cases[] = {
      {L"start", L"OpenService failed " + kMissing + L" " + ErrorText(1060), L"StartDriver"},
      {L"stop", L"OpenService failed " + ErrorText(1060), L"StopDriver"},
      {L"uninstall", L"OpenService failed " + ErrorText(1060), L"UninstallDriver"},
  };
  for (const auto& c : cases) {
    ::DeleteFileW(kOpsLog.c_str());
    Ops(std::wstring(c.op) + L" " + kMissing);
    EXPECT_EQ(OpsLog(), std::vector<std::string>{Line(c.message, c.where)}) << Narrow(c.op);
  }
}

// Two top-level windows of this test with one title; counts WM_CLOSE per window.
struct TwinWindows {
  static inline int closes[2] = {0, 0};
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CLOSE) {
      closes[::GetWindowLongPtrW(hwnd, GWLP_USERDATA)]++;
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, w, l);
  }
  TwinWindows(const wchar_t* title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmOpsTwin";
    ::RegisterClassW(&wc);
    for (int i = 0; i < 2; ++i) {
      windows[i] = ::CreateWindowExW(0, L"VelmOpsTwin", title, WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                                     wc.hInstance, nullptr);
      ::SetWindowLongPtrW(windows[i], GWLP_USERDATA, i);
    }
  }
  ~TwinWindows() {
    for (HWND w : windows) ::DestroyWindow(w);
  }
  void Pump(DWORD ms) {
    const DWORD end = ::GetTickCount() + ms;
    while (::GetTickCount() < end) {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
      ::Sleep(10);
    }
  }
  HWND windows[2];
};

TEST(CloseWindowByTitle, AsksOnlyTheFirstWindowOfThatTitle) {
  EXPECT_EQ(Ops(L"close \"Velm Ops No Such Window\""), "0");

  TwinWindows twins(L"Velm Ops Twin");
  ASSERT_TRUE(twins.windows[0] && twins.windows[1]);
  const HWND first = ::FindWindowW(nullptr, L"Velm Ops Twin");
  EXPECT_EQ(Ops(L"close \"Velm Ops Twin\""), "1");
  twins.Pump(500);
  const int firstIndex = first == twins.windows[0] ? 0 : 1;
  EXPECT_EQ(TwinWindows::closes[firstIndex], 1);
  EXPECT_EQ(TwinWindows::closes[1 - firstIndex], 0);
}

// The helper's exit code is the id the start gave (it is not captured:
// the started program would hold the output pipe open).
DWORD RunProgram(const wchar_t* verb, const std::wstring& path) {
  test::ChildProcess helper(test::BinFolder() + L"velminstops.exe", std::wstring(verb) + L" " + Quoted(path));
  return helper.Wait().value_or(0);
}

// "run" starts as the installer itself; "run-user" for the console's user
// (under Wine the console's user is the one user there is, and its token is
// the caller's own).
TEST(StartProgram, GivesTheIdOrZero) {
  for (const wchar_t* verb : {L"run", L"run-user"}) {
    SCOPED_TRACE(Narrow(verb));
    EXPECT_EQ(RunProgram(verb, L"C:\\velm-no-such-folder\\none.exe"), 0u);
    const DWORD pid = RunProgram(verb, test::BinFolder() + L"VelmWelcomeStandIn.exe");
    ASSERT_NE(pid, 0u);
    UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(process) << "the started program runs on without the installer";
    ::TerminateProcess(process.get(), 0);
    ::WaitForSingleObject(process.get(), 5000);
  }
}

DWORD ReadEnableLua(bool* found) {
  DWORD value = 0, size = sizeof value, type = 0;
  *found = ::RegGetValueW(HKEY_LOCAL_MACHINE, kPolicies, L"EnableLUA", RRF_RT_ANY, &type, &value, &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD;
  return value;
}

TEST(EnableUserAccountControl, WritesOneWhateverWasThere) {
  const struct {
    const char* before;
    void (*prepare)();
  } cases[] = {
      {"key missing", [] { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicies); }},
      {"value missing", [] { ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kPolicies, L"EnableLUA"); }},
      {"value 0",
       [] {
         const DWORD zero = 0;
         ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPolicies, L"EnableLUA", REG_DWORD, &zero, sizeof zero);
       }},
  };
  for (const auto& c : cases) {
    c.prepare();
    Ops(L"uac");
    bool found = false;
    EXPECT_EQ(ReadEnableLua(&found), 1u) << c.before;
    EXPECT_TRUE(found) << c.before;
  }
}

}  // namespace
}  // namespace velm
