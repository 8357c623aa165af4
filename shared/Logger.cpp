#include "shared/Logger.h"

#include <windows.h>

#include <mutex>
#include <optional>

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

// The text in the ANSI code page, or nothing when a character of it has no
// exact form there (no best-fit look-alikes: a path must stay that path).
std::optional<std::string> ExactAnsi(std::wstring_view text) {
  if (text.empty()) return std::string();
  // UTF-8 holds every character; only a lone surrogate has no form there.
  const bool utf8 = ::GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* used = utf8 ? nullptr : &usedDefault;
  const int size = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, used);
  if (n <= 0 || usedDefault) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  if (::WideCharToMultiByte(CP_ACP, flags, text.data(), size, out.data(), n, nullptr, used) != n || usedDefault)
    return std::nullopt;
  return out;
}

// The line in the ANSI code page (the log file's encoding); a character the
// code page lacks is written as \uHHHH rather than as "?".
std::string ToAnsi(std::wstring_view text) {
  if (auto whole = ExactAnsi(text)) return *std::move(whole);
  const std::wstring escaped =
      EscapeUnencodable(text, [](std::wstring_view character) { return ExactAnsi(character).has_value(); });
  return ExactAnsi(escaped).value_or(std::string());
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
