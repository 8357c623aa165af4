#include "shared/Logger.h"

#include <windows.h>

#include <mutex>

#include "shared/LogFormat.h"
#include "shared/ModulePath.h"
#include "shared/Registry.h"
#include "shared/WinHandle.h"

namespace velm {
namespace {

bool DebugKeyExists() { return static_cast<bool>(OpenRegistryKey(HKEY_LOCAL_MACHINE, kDebugModeKeyPath, KEY_READ)); }

struct LoggerState {
  std::wstring fileName;
  bool debugModeOn;
};

// Computed once; the namespace-scope reference below forces it at program start,
// before any window or worker thread exists.
const LoggerState& State() {
  static const LoggerState state{LogFileNameFor(RunningProgramPath()), DebugKeyExists()};
  return state;
}
[[maybe_unused]] const LoggerState& kStateAtStart = State();

// Serialises writers of this process, so concurrent threads lose no line.
std::mutex& WriteLock() {
  static std::mutex m;
  return m;
}

wchar_t LocaleTimeSeparator() {
  wchar_t sep[8] = {};
  if (::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, sep, 8) > 1) return sep[0];
  return L':';
}

std::string ToAnsi(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                          nullptr);
  return out;
}

}  // namespace

bool DebugModeOn() { return State().debugModeOn; }
const std::wstring& LogFileName() { return State().fileName; }

void LogMessage(std::wstring_view text, std::wstring_view where) {
  if (!State().debugModeOn) return;
  AppendLogLine(FormatLogMessage(text, where));
}

void AppendLogLine(std::wstring_view line) {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  const LogTime t{st.wDay, st.wMonth, st.wYear, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
  std::string bytes = ToAnsi(FormatLogLine(t, LocaleTimeSeparator(), line));
  bytes += "\r\n";

  std::lock_guard lock(WriteLock());
  // Open, append, close: each line is on disk when the call returns.
  UniqueHandle file(::CreateFileW(State().fileName.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;  // no rights, or held by another writer: the line is dropped
  DWORD written = 0;
  ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring ErrorText(int32_t code) {
  wchar_t buf[256] = {};
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, buf, 256, nullptr);
  return FormatErrorText(code, TrimSystemMessage(std::wstring_view(buf, n)));
}

std::wstring LastErrorText() { return ErrorText(::GetLastError()); }

}  // namespace velm
