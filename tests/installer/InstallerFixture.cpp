/*
 * Shared helpers for the installer test programs: a lookup of the client's window by process id,
 * the expected log lines for a copied shipped database and for started programs, and the fixture's
 * setup, teardown and run methods. Each run method deletes the installer log before starting the
 * installer, so the lines it returns come from that run alone. SetUp turns debug mode on and
 * cleans the machine. TearDown cleans it again and lays out the whole product, so a case that
 * removed or locked product files leaves the next case a complete layout.
 */
#include "tests/installer/InstallerFixture.h"

#include <algorithm>

#include "shared/Logger.h"
#include "testbed/support/TestSupport.h"
#include "testbed/uidriver/UiDriver.h"

namespace velm::test {
namespace {

// Passed to EnumWindows through its LPARAM: pid is the process to match, and the callback sets
// found.
struct ClientWindowQuery {
  DWORD pid;
  bool found = false;
};

BOOL CALLBACK MatchClientWindow(HWND hwnd, LPARAM param) {
  auto* q = reinterpret_cast<ClientWindowQuery*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(hwnd, &owner);
  wchar_t text[64] = {};
  ::GetWindowTextW(hwnd, text, 64);
  if (owner == q->pid && std::wstring(text) == L"Velm Client") q->found = true;
  // Returning FALSE after the first match stops EnumWindows; the title must equal "Velm Client"
  // exactly, within the 63 characters read.
  return !q->found;
}

bool ClientWindowOfImpl(DWORD pid) {
  ClientWindowQuery q{pid};
  ::EnumWindows(MatchClientWindow, reinterpret_cast<LPARAM>(&q));
  return q.found;
}

}  // namespace

bool ClientWindowOf(DWORD pid) { return ClientWindowOfImpl(pid); }

std::string ShippedCopied(const std::wstring& why) {
  return LogLine(L"Shipped database version " + kShippedVersionText + L" copied: " + why, L"main");
}

std::vector<std::string> ProgramsStarted(bool welcome) {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  std::vector<std::string> lines;
  // Client first, then the welcome program, and the welcome line only when asked for.
  for (const std::wstring& program : {kClient, kWelcome})
    if (welcome || program == kClient)
      lines.push_back(LogLine(program + L" started for the user of console session " + std::to_wstring(session),
                              L"StartProgram"));
  return lines;
}

bool Holds(const std::vector<std::string>& log, const std::wstring& text) {
  return std::find(log.begin(), log.end(), LogLine(text, L"main")) != log.end();
}

void InstallerTest::SetUpTestSuite() { LayOutProduct(kFolder); }

void InstallerTest::SetUp() {
  SetDebugMode(true);
  CleanMachine();
}

void InstallerTest::TearDown() {
  CleanMachine();
  LayOutProduct(kFolder);  // whole again for the next case
  SetDebugMode(false);
}

std::vector<std::string> InstallerTest::Install(const std::wstring& args) {
  ::DeleteFileW(kInstallerLog);
  // A nonzero exit code is a non-fatal failure, so the caller still gets the log to inspect.
  EXPECT_EQ(RunInstaller(kFolder, args), 0u);
  return InstallerLog();
}

std::pair<DWORD, std::vector<std::string>> InstallerTest::RunQuiet(const std::wstring& args) {
  ::DeleteFileW(kInstallerLog);
  // "/quiet" always goes last, where the package puts it.
  const DWORD code = RunInstaller(kFolder, args.empty() ? L"/quiet" : args + L" /quiet");
  return {code, InstallerLog()};
}

std::pair<std::wstring, DWORD> InstallerTest::RunAnswering(const std::wstring& args) {
  ::DeleteFileW(kInstallerLog);
  ChildProcess installer(kFolder + L"VelmInstaller.exe", args);
  const std::wstring text = ui_driver::AnswerMessageBox(kInstallerTitle, L"OK", 30000);
  // No box answered within 30 seconds: the installer is ended so the wait cannot hang; ~0u means
  // it did not exit in time.
  if (text.empty()) installer.Terminate();
  return {text, installer.Wait(30000).value_or(~0u)};
}

DWORD InstallerTest::WaitForClient() {
  DWORD pid = 0;
  WaitUntil(
      [&] {
        const auto ids = RunningFrom(kClient);
        // Zero or several running clients both count as none, so the wait goes on until exactly
        // one runs and shows its window.
        pid = ids.size() == 1 ? ids[0] : 0;
        return pid != 0 && ClientWindowOf(pid);
      },
      20000);
  return pid;
}

}  // namespace velm::test
