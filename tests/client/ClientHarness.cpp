/*
 * Runs and watches a copied VelmClient.exe for the end-to-end tests. ClientFolder makes a folder
 * for each test under C:\velm-e2e, and ClientProcess copies the client there and starts it. Its
 * window lookups walk the top-level windows of the child's pid. ClientLog and WaitForLog reread
 * the client log file on every call.
 */
#include "ClientHarness.h"

#include <stdexcept>

namespace velm::test {
namespace {

struct WindowQuery {
  DWORD pid;
  const std::wstring* caption;
  bool visibleOnly;
  HWND found = nullptr;
};

// Returns FALSE to stop EnumWindows at the first window of the pid whose caption equals the query,
// leaving that window in found.
BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param) {
  auto* q = reinterpret_cast<WindowQuery*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid != q->pid || (q->visibleOnly && !::IsWindowVisible(hwnd))) return TRUE;
  wchar_t text[256] = {};
  ::GetWindowTextW(hwnd, text, 256);
  if (*q->caption != text) return TRUE;
  q->found = hwnd;
  return FALSE;
}

}  // namespace

std::wstring ClientFolder(const std::wstring& name) {
  ::CreateDirectoryW(L"C:\\velm-e2e", nullptr);
  const std::wstring folder = L"C:\\velm-e2e\\" + name + L"\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

ClientProcess::ClientProcess(const std::wstring& folder) {
  const std::wstring exe = folder + L"VelmClient.exe";
  // A failed copy is accepted when the target file already exists, and that existing copy is then
  // started.
  if (!::CopyFileW((BinFolder() + L"VelmClient.exe").c_str(), exe.c_str(), FALSE) &&
      !FileExists(exe))
    throw std::runtime_error("cannot copy VelmClient.exe");
  process_ = std::make_unique<ChildProcess>(exe, L"");
}

ClientProcess::~ClientProcess() {
  if (Running()) Close(5000);
  // ChildProcess ends it by its handle if it is still there.
}

bool ClientProcess::Running() const {
  return ::WaitForSingleObject(process_->handle(), 0) == WAIT_TIMEOUT;
}

HWND ClientProcess::Window(const std::wstring& caption, bool visibleOnly) const {
  WindowQuery q{pid(), &caption, visibleOnly};
  ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&q));
  return q.found;
}

HWND ClientProcess::WaitForVisible(const std::wstring& caption, DWORD timeoutMs) const {
  HWND found = nullptr;
  WaitUntil([&] { return (found = Window(caption, true)) != nullptr; }, timeoutMs);
  return found;
}

bool ClientProcess::Close(DWORD timeoutMs) {
  HWND main = nullptr;
  // Waits up to 5000 ms for the main window; if the process ends first, main stays null and
  // nothing is posted.
  WaitUntil([&] { return (main = Window(L"Velm Client")) != nullptr || !Running(); }, 5000);
  if (main) ::PostMessageW(main, WM_CLOSE, 0, 0);
  return process_->Wait(timeoutMs).has_value();
}

std::vector<std::string> ClientLog() {
  const auto bytes = ReadFileBytes(kClientLog);
  std::vector<std::string> lines = bytes ? SplitCrLfLines(*bytes) : std::vector<std::string>{};
  for (auto& line : lines)
    if (const size_t at = line.find("   "); at != std::string::npos) line = line.substr(at + 3);
  return lines;
}

bool WaitForLog(const std::string& part, DWORD timeoutMs) {
  return WaitUntil([&] { return CountContaining(ClientLog(), part) > 0; }, timeoutMs);
}

}  // namespace velm::test
