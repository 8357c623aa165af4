/*
 * Builds the text of the log as pure functions, with no clock, file or locale. EscapeLogText and
 * EscapeUnencodable both write escapes through AppendHex. FormatLogMessage runs both of its texts
 * through EscapeLogText, and FormatLogLine puts FormatLogTimestamp in front of the message. The
 * error-text and file-name helpers only assemble strings.
 */
#include "shared/LogFormat.h"

#include "shared/DecimalText.h"

namespace velm {

namespace {

// Zero-padded decimal of a fixed width (wider values keep all their digits).
void AppendPadded(std::wstring& out, int value, int width) {
  // The sign goes before the padding, so -5 at width 2 gives "-05". A wider value keeps its
  // digits: 12345 at width 4 stays "12345".
  std::wstring digits = DecimalText(value < 0 ? -value : value);
  if (value < 0) out += L'-';
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), L'0');
  out += digits;
}

bool NeedsEscape(wchar_t c) {
  const auto u = static_cast<uint32_t>(c);
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) ||       // C0, DEL, C1
         u == 0x061C || u == 0x200E || u == 0x200F ||  // bidi marks
         (u >= 0x2028 && u <= 0x202E) ||               // line/paragraph separators, embeddings
         (u >= 0x2066 && u <= 0x2069);                 // isolates
}

void AppendHex(std::wstring& out, uint32_t value, int digits) {
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  // Writes exactly `digits` hex digits, most significant first, and drops any higher bits. For
  // example, 0x1B with 2 digits gives shift 4 → "1", then shift 0 → "B".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::wstring EscapeLogText(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (!NeedsEscape(c)) {
      out += c;
    } else if (static_cast<uint32_t>(c) < 0x80) {
      out += L"\\x";
      AppendHex(out, static_cast<uint32_t>(c), 2);
    } else {
      out += L"\\u";
      AppendHex(out, static_cast<uint32_t>(c), 4);
    }
  }
  return out;
}

std::wstring EscapeUnencodable(std::wstring_view text, const std::function<bool(std::wstring_view)>& fits) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto unit = static_cast<uint32_t>(text[i]);
    // A high surrogate followed by a low one is tested by `fits` as one character. A lone
    // surrogate is tested by itself.
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
                      static_cast<uint32_t>(text[i + 1]) >= 0xDC00 && static_cast<uint32_t>(text[i + 1]) <= 0xDFFF;
    const std::wstring_view character = text.substr(i, pair ? 2 : 1);
    if (fits(character)) {
      out += character;
    } else {
      for (wchar_t c : character) {
        const auto code = static_cast<uint32_t>(c);
        // For U+1F600, code - 0x10000 = 0xF600. Shifting right by 10 gives 0x3D, so the high unit
        // is D83D. Masking with 0x3FF gives 0x200, so the low unit is DE00.
        if (code > 0xFFFF) {  // a 32-bit wchar_t: written as its UTF-16 pair, as on Windows
          out += L"\\u";
          AppendHex(out, 0xD800 + ((code - 0x10000) >> 10), 4);
          out += L"\\u";
          AppendHex(out, 0xDC00 + ((code - 0x10000) & 0x3FF), 4);
        } else {
          out += L"\\u";
          AppendHex(out, code, 4);
        }
      }
    }
    i += character.size();
  }
  return out;
}

std::wstring FormatLogTimestamp(const LogTime& t, wchar_t sep) {
  std::wstring s;
  // 23 is the length of "dd.mm.yyyy hh:nn:ss:zzz".
  s.reserve(23);
  AppendPadded(s, t.day, 2);
  s += L'.';
  AppendPadded(s, t.month, 2);
  s += L'.';
  AppendPadded(s, t.year, 4);
  s += L' ';
  AppendPadded(s, t.hour, 2);
  s += sep;
  AppendPadded(s, t.minute, 2);
  s += sep;
  AppendPadded(s, t.second, 2);
  s += sep;
  AppendPadded(s, t.millisecond, 3);
  return s;
}

std::wstring FormatLogLine(const LogTime& t, wchar_t sep, std::wstring_view message) {
  std::wstring line = FormatLogTimestamp(t, sep);
  line += L"   ";
  line += message;
  return line;
}

std::wstring FormatLogMessage(std::wstring_view text, std::wstring_view where) {
  std::wstring s;
  // The 8 extra units cover the four quotes and the " at " between them. Escapes can still make
  // the string grow past this.
  s.reserve(text.size() + where.size() + 8);
  s += L'"';
  s += EscapeLogText(text);
  s += L"\" at \"";
  s += EscapeLogText(where);
  s += L'"';
  return s;
}

std::wstring TrimSystemMessage(std::wstring_view message) {
  while (!message.empty() && (message.back() < 33 || message.back() == L'.')) message.remove_suffix(1);
  return std::wstring(message);
}

std::wstring FormatErrorText(int32_t code, std::wstring_view systemMessage) {
  return L"Error #" + DecimalText(code) + L" \"" + std::wstring(systemMessage) + L"\"";
}

std::wstring_view FileNamePart(std::wstring_view path) {
  // A colon also counts, so "C:app.exe" gives "app.exe". A path ending in a separator gives an
  // empty name.
  const auto pos = path.find_last_of(L"\\/:");
  return pos == std::wstring_view::npos ? path : path.substr(pos + 1);
}

std::wstring LogFileNameFor(std::wstring_view exePath) {
  // The extension is kept: "D:\x\app.exe" gives "C:\app.exe-log.txt".
  return L"C:\\" + std::wstring(FileNamePart(exePath)) + L"-log.txt";
}

}  // namespace velm
