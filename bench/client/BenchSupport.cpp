/*
 * Carries out the benchmark's outside view of other programs: polling a condition against the
 * performance-counter clock, finding a process's top-level window by caption through EnumWindows,
 * and closing a program with WM_CLOSE before ending it by force. It also opens named manual-reset
 * events, reads files that report no size chunk by chunk, and formats value lists for the details
 * lines.
 */
#include "bench/client/BenchSupport.h"

#include <cstdio>
#include <stdexcept>

namespace velm::bench {
namespace {

// Reaches MatchWindow through LPARAM; found stays nullptr when no window matches.
struct WindowQuery {
  DWORD pid;
  std::wstring_view caption;
  const std::function<bool(HWND)>& accept;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param) {
  auto& query = *reinterpret_cast<WindowQuery*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  // Returning TRUE moves on to the next window; FALSE ends EnumWindows at the first match.
  if (pid != query.pid) return TRUE;
  wchar_t text[256] = {};
  ::GetWindowTextW(hwnd, text, 256);
  // The caption must match exactly, read into a buffer of 256 characters.
  if (query.caption != text) return TRUE;
  if (query.accept && !query.accept(hwnd)) return TRUE;
  query.found = hwnd;
  return FALSE;
}

}  // namespace

std::string ReadLinuxFile(const std::wstring& path) {
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string text;
  if (!file) return text;
  char chunk[4096];
  DWORD count = 0;
  // /proc files report a size of zero: read until the end instead.
  while (::ReadFile(file.get(), chunk, sizeof chunk, &count, nullptr) && count > 0) text.append(chunk, count);
  return text;
}

double NowMs() { return test::CounterMs(); }

std::optional<double> PollUntil(const std::function<bool()>& pred, double timeoutMs) {
  const double end = NowMs() + timeoutMs;
  for (;;) {
    // pred is tried before the deadline is checked, so it runs at least once even with a zero
    // timeout.
    if (pred()) return NowMs();
    if (NowMs() > end) return std::nullopt;
    // One millisecond: fine enough for figures of tens of milliseconds, and it
    // leaves the two cores to the programs being timed.
    ::Sleep(1);
  }
}

HWND FindProcessWindow(DWORD pid, std::wstring_view caption, const std::function<bool(HWND)>& accept) {
  WindowQuery query{pid, caption, accept};
  ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

bool Responsive(HWND window, UINT timeoutMs) {
  DWORD_PTR result = 0;
  // WM_NULL does nothing, so success only shows that the thread is handling messages.
  return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result) != 0;
}

bool CloseProgram(test::ChildProcess& process, std::wstring_view caption, DWORD timeoutMs) {
  // A program that has already exited counts as closed on its own; one with no such window is
  // terminated at once.
  if (::WaitForSingleObject(process.handle(), 0) == WAIT_OBJECT_0) return true;
  if (HWND window = FindProcessWindow(process.pid(), caption)) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (process.Wait(timeoutMs)) return true;
  }
  process.Terminate();
  return false;
}

NamedEvent::NamedEvent(std::wstring name)
    : name_(std::move(name)), event_(::CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {
  if (!event_) throw std::runtime_error("cannot create event " + test::Narrow(name_));
}

// A zero-timeout wait leaves a manual-reset event signalled, so it stays set until Reset.
bool NamedEvent::Signalled() const { return ::WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0; }

void NamedEvent::Reset() { ::ResetEvent(event_.get()); }

std::wstring ScratchFolder() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"velm-bench-client\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string JoinValues(const std::vector<double>& values, int decimals) {
  std::string text;
  for (double v : values) {
    char cell[32];
    // A blank goes only between cells: {1.24, 3} with one decimal gives "1.2 3.0".
    std::snprintf(cell, sizeof cell, "%s%.*f", text.empty() ? "" : " ", decimals, v);
    text += cell;
  }
  return text;
}

}  // namespace velm::bench
