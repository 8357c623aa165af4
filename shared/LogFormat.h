#pragma once
// The text side of the log: pure functions, so the exact formats are tested
// natively. Logger.cpp adds the clock, the locale and the file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velm {

struct LogTime {
  int day, month, year, hour, minute, second, millisecond;
};

// "dd.mm.yyyy hh:nn:ss:zzz" with each colon replaced by the locale's time separator.
std::wstring FormatLogTimestamp(const LogTime& t, wchar_t timeSeparator);

// Timestamp, three blanks and the message (no line end).
std::wstring FormatLogLine(const LogTime& t, wchar_t timeSeparator, std::wstring_view message);

// "\"text\" at \"where\"", both escaped (EscapeLogText): texts from outside
// (a server's list, a file's names, a system message) can neither end the
// line nor start one of their own.
std::wstring FormatLogMessage(std::wstring_view text, std::wstring_view where);

// Characters that would break or disguise a log line, written as escapes:
// C0 controls and DEL as \xHH, C1 controls, the line and paragraph separators
// and the bidirectional controls as \uHHHH. Everything else, backslashes
// included, stays as it is, so plain texts and paths are unchanged.
std::wstring EscapeLogText(std::wstring_view text);

// The line as the log file's code page holds it: each character for which
// `fits` is false (asked with its one UTF-16 unit, or with both units of a
// surrogate pair) written as \uHHHH per unit, instead of the "?" a
// conversion would leave, so a folder's name still names it.
std::wstring EscapeUnencodable(std::wstring_view text, const std::function<bool(std::wstring_view)>& fits);

// Cuts every trailing blank, control character and full stop of a system message.
std::wstring TrimSystemMessage(std::wstring_view message);

// "Error #<code> \"<message>\"".
std::wstring FormatErrorText(int32_t code, std::wstring_view systemMessage);

// The file-name part of a path: what follows the last backslash, slash or colon.
std::wstring_view FileNamePart(std::wstring_view path);

// "C:\" + program file name + "-log.txt".
std::wstring LogFileNameFor(std::wstring_view exePath);

}  // namespace velm
