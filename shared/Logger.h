#pragma once
// Diagnostic log of every deliverable: "C:\<exe file name>-log.txt", written
// only when HKLM\SOFTWARE\Tarnwell\Velmora\DebugMode existed at program start.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

// Under HKEY_LOCAL_MACHINE: its existence at a program's start turns the log
// on; the debug switch creates and removes it.
inline constexpr wchar_t kDebugModeKeyPath[] = L"SOFTWARE\\Tarnwell\\Velmora\\DebugMode";

// Writes "\"Text\" at \"Where\"" as one log line; a single flag test when off.
void LogMessage(std::wstring_view text, std::wstring_view where);

// Appends timestamp, three blanks, Line and CR LF to the log file. Only
// LogMessage calls it. A line that cannot be written is dropped silently.
void AppendLogLine(std::wstring_view line);

// "Error #<code> \"<system message>\"", the message cut of trailing blanks,
// control characters and full stops; empty quotes for unknown codes.
std::wstring ErrorText(int32_t code);
// The same for a code of another integer type (DWORD from GetLastError, an
// LSTATUS, a stored uint32_t): its bits as the signed code.
template <std::integral Code>
std::wstring ErrorText(Code code) {
  return ErrorText(static_cast<int32_t>(code));
}
// ErrorText of the calling thread's last-error code.
std::wstring LastErrorText();

bool DebugModeOn();
const std::wstring& LogFileName();

}  // namespace velm
