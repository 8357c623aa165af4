#pragma once
// Small Win32 helpers for the Windows test programs: child processes started
// and ended by the test itself, the DebugMode key, files.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/WinHandle.h"

namespace velm::test {

// Folder of the running test program, ending in a backslash; helpers live there.
std::wstring BinFolder();
// A folder for the files of one run (under the user's temporary folder).
std::wstring ScratchFolder();

// Polls pred every 20 ms until it holds or timeoutMs has passed.
bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs = 15000);

// Milliseconds on the performance counter: the one clock of the benchmarks
// and of the stand-in control's timed replies, so their figures compare.
double CounterMs();

// A child process; ended by its own handle (TerminateProcess) if still running
// when the object goes away.
class ChildProcess {
 public:
  // Starts `exe` with `args` (already quoted as needed). Throws on failure.
  ChildProcess(const std::wstring& exe, const std::wstring& args, bool captureStdout = false);
  ChildProcess(ChildProcess&&) = default;
  ~ChildProcess();

  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_.get(); }
  // Waits for the end; returns the exit code, or nullopt on time-out.
  std::optional<DWORD> Wait(DWORD milliseconds = 30000);
  // All of standard output (only with captureStdout); call after Wait.
  std::string Output();
  void Terminate();

 private:
  UniqueHandle process_;
  UniqueHandle stdoutRead_;
  DWORD pid_ = 0;
};

// Runs a helper from BinFolder() to its end and returns its standard output.
std::string RunHelper(const std::wstring& exeName, const std::wstring& args, DWORD* exitCode = nullptr);

// Creates (true) or deletes (false) HKLM\SOFTWARE\Tarnwell\Velmora\DebugMode.
void SetDebugMode(bool on);

// Switches the DebugMode key on for its lifetime and off afterwards.
class DebugModeScope {
 public:
  DebugModeScope() { SetDebugMode(true); }
  ~DebugModeScope() { SetDebugMode(false); }
  DebugModeScope(const DebugModeScope&) = delete;
  DebugModeScope& operator=(const DebugModeScope&) = delete;
};

std::optional<std::string> ReadFileBytes(const std::wstring& path);
// Creates or truncates the file and writes `bytes`; false when that failed.
bool WriteFileBytes(const std::wstring& path, std::string_view bytes);
bool FileExists(const std::wstring& path);
// Splits text at CR LF; a final line without CR LF is returned too.
std::vector<std::string> SplitCrLfLines(const std::string& text);

// Lines holding `part`.
size_t CountContaining(const std::vector<std::string>& lines, const std::string& part);

std::wstring Widen(const std::string& s);   // ASCII/UTF-8 → UTF-16
std::string Narrow(const std::wstring& s);  // UTF-16 → UTF-8
// Lines as one message, each on its own indented line (a failed check's problems).
std::string Joined(const std::vector<std::wstring>& lines);

}  // namespace velm::test
