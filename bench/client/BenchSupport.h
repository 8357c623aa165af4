#pragma once
// Timing, polling and process handling shared by the client benchmark's figures.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "testbed/support/TestSupport.h"

namespace velm::bench {

// Milliseconds on the performance counter.
double NowMs();

// Checks pred about once a millisecond; returns the time it first held, or
// nullopt after timeoutMs.
std::optional<double> PollUntil(const std::function<bool()>& pred, double timeoutMs);

// The first top-level window of process pid with this caption (that accept
// takes, when given).
HWND FindProcessWindow(DWORD pid, std::wstring_view caption, const std::function<bool(HWND)>& accept = {});

// True once the window's thread has handled a message sent to it: it is back
// in its message loop and would take a click.
bool Responsive(HWND window, UINT timeoutMs = 5000);

// Ends a program of ours as its user would: WM_CLOSE to its window with this
// caption, then waits on its handle; ends it by PID if it does not go in
// time. True when it ended on its own.
bool CloseProgram(test::ChildProcess& process, std::wstring_view caption, DWORD timeoutMs = 10000);

// A named manual-reset event of our own, for programs that signal a moment.
class NamedEvent {
 public:
  explicit NamedEvent(std::wstring name);
  const std::wstring& Name() const { return name_; }
  bool Signalled() const;
  void Reset();

 private:
  std::wstring name_;
  UniqueHandle event_;
};

// All of a file that reports no size (/proc files, through Wine's Z: drive);
// empty when it cannot be read.
std::string ReadLinuxFile(const std::wstring& path);

// A folder for the benchmark's files (under the user's temporary folder), ending in a backslash.
std::wstring ScratchFolder();

// The values separated by blanks, each with this many decimals.
std::string JoinValues(const std::vector<double>& values, int decimals = 1);

}  // namespace velm::bench
