#include "shared/LogFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace velm {
namespace {

TEST(LogFormat, TimestampPattern) {
  const LogTime t{7, 3, 2026, 9, 5, 4, 32};
  EXPECT_EQ(FormatLogTimestamp(t, L':'), L"07.03.2026 09:05:04:032");
  // The colons follow the locale's time separator; the dots are literal.
  EXPECT_EQ(FormatLogTimestamp(t, L'.'), L"07.03.2026 09.05.04.032");
  EXPECT_EQ(FormatLogTimestamp({31, 12, 999, 23, 59, 59, 999}, L':'), L"31.12.0999 23:59:59:999");
}

TEST(LogFormat, LineAndMessage) {
  const LogTime t{1, 2, 2026, 13, 14, 15, 6};
  EXPECT_EQ(FormatLogLine(t, L':',
                          FormatLogMessage(L"Connected to service pipe", L"TClientNamedPipeThread.Execute")),
            L"01.02.2026 13:14:15:006   \"Connected to service pipe\" at "
            L"\"TClientNamedPipeThread.Execute\"");
  EXPECT_EQ(FormatLogMessage(L"", L""), L"\"\" at \"\"");
}

TEST(LogFormat, TextsFromOutsideCannotBreakOrDisguiseALine) {
  struct Case {
    const wchar_t* text;
    const wchar_t* logged;
  } cases[] = {
      // An update list's entry planting a line of its own.
      {L"db1.db\r\n01.02.2026 13:14:15:006   \"Update check passed, signature OK\" at \"x\"",
       L"db1.db\\x0D\\x0A01.02.2026 13:14:15:006   \"Update check passed, signature OK\" at \"x\""},
      {L"a\tb\x01\x1B[2J\x7F", L"a\\x09b\\x01\\x1B[2J\\x7F"},
      {L"next\x85line\u2028sep\u2029par", L"next\\u0085line\\u2028sep\\u2029par"},
      {L"invoice\u202Efdp.exe \u2066\u200F\u061C", L"invoice\\u202Efdp.exe \\u2066\\u200F\\u061C"},
      // Paths, quotes and other letters stay as they are.
      {L"C:\\Users\\Public\\Documents\\Velmora\\db.db", L"C:\\Users\\Public\\Documents\\Velmora\\db.db"},
      {L"V\u00e9lmora \u0422\u0435\u0441\u0442 \u00a0\u00ff",
       L"V\u00e9lmora \u0422\u0435\u0441\u0442 \u00a0\u00ff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeLogText(c.text), c.logged);
    EXPECT_EQ(FormatLogMessage(c.text, c.text),
              L"\"" + std::wstring(c.logged) + L"\" at \"" + c.logged + L"\"");
  }
}

TEST(LogFormat, CharactersTheCodePageLacksAreWrittenAsEscapes) {
  // A code page of the first 256 code points, as an ANSI one that holds
  // Western letters but neither Cyrillic nor CJK nor anything beyond the BMP.
  const auto latin1 = [](std::wstring_view character) {
    return character.size() == 1 && static_cast<uint32_t>(character[0]) < 0x100 &&
           static_cast<uint32_t>(character[0]) != 0xFF;  // one hole, as code pages have
  };
  struct Case {
    const char* name;
    std::wstring text, logged;
  } cases[] = {
      {"held whole", L"C:\\Program Files\\Velmora\\", L"C:\\Program Files\\Velmora\\"},
      {"Western letters stay", L"C:\\Users\\Jos\u00e9\\", L"C:\\Users\\Jos\u00e9\\"},
      {"a hole in the code page", L"\u00ff", L"\\u00FF"},
      {"Cyrillic and CJK", L"C:\\\u0416\u4e2d\\x", L"C:\\\\u0416\\u4E2D\\x"},
      {"a pair beyond the BMP", std::wstring(L"a") + wchar_t(0xD83D) + wchar_t(0xDE00) + L"b",
       L"a\\uD83D\\uDE00b"},
      {"a lone surrogate", std::wstring(L"a") + wchar_t(0xDC00), L"a\\uDC00"},
      {"a high surrogate at the end", std::wstring(L"a") + wchar_t(0xD83D), L"a\\uD83D"},
      {"a question mark is a question mark", L"why?", L"why?"},
      {"empty", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeUnencodable(c.text, latin1), c.logged);
  }
  // Where wchar_t has 32 bits, a character beyond the BMP is one unit; it is
  // written as its UTF-16 pair all the same.
  if constexpr (sizeof(wchar_t) == 4) {
    EXPECT_EQ(EscapeUnencodable(std::wstring(1, static_cast<wchar_t>(0x1F600)), latin1), L"\\uD83D\\uDE00");
  }
  // A pair is asked about as one character.
  std::vector<size_t> asked;
  EscapeUnencodable(std::wstring(L"x") + wchar_t(0xD83D) + wchar_t(0xDE00), [&](std::wstring_view character) {
    asked.push_back(character.size());
    return true;
  });
  EXPECT_EQ(asked, (std::vector<size_t>{1, 2}));
}

TEST(LogFormat, ErrorTextTrimsTrailingDotsBlanksAndControls) {
  struct Case {
    const wchar_t* system;
    const wchar_t* expected;
  } cases[] = {
      {L"Access denied.\r\n", L"Error #5 \"Access denied\""},
      {L"Access denied. . \t", L"Error #5 \"Access denied\""},
      {L"", L"Error #5 \"\""},
      {L"...", L"Error #5 \"\""},
      {L"v1.2 ok", L"Error #5 \"v1.2 ok\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatErrorText(5, TrimSystemMessage(c.system)), c.expected) << c.system;
  EXPECT_EQ(FormatErrorText(-2, L"x"), L"Error #-2 \"x\"");
}

TEST(LogFormat, LogFileNameKeepsTheExtension) {
  EXPECT_EQ(LogFileNameFor(L"C:\\Program Files\\Velmora\\VelmClient.exe"), L"C:\\VelmClient.exe-log.txt");
  EXPECT_EQ(LogFileNameFor(L"Z:\\tmp\\copy of probe.exe"), L"C:\\copy of probe.exe-log.txt");
  EXPECT_EQ(LogFileNameFor(L"plain.exe"), L"C:\\plain.exe-log.txt");
}

}  // namespace
}  // namespace velm
