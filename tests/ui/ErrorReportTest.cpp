#include <gtest/gtest.h>

#include <stdexcept>

#include "ErrorReport.h"

namespace velm::ui {
namespace {

TEST(ErrorReportText, AppendsAFullStopUnlessTheTextEndsInOne) {
  const struct {
    std::wstring_view in;
    std::wstring_view out;
  } cases[] = {
      {L"Disk full", L"Disk full."},
      {L"Access denied.", L"Access denied."},
      {L"Wait...", L"Wait..."},
      {L"Really?", L"Really?."},
      {L"Ends in a blank. ", L"Ends in a blank. ."},
      {L"", L"."},
      {L"Line one.\r\nLine two", L"Line one.\r\nLine two."},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorReportText(c.in), c.out) << NarrowToUtf8(c.in);
}

TEST(ExceptionMessage, TakesTheTextOfEachKindOfException) {
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(Error(L"Gr\u00fc\u00dfe"))), L"Gr\u00fc\u00dfe");
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(std::runtime_error("Stra\xc3\x9f" "e"))), L"Stra\u00dfe");
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(42)), L"Unknown error");
  EXPECT_EQ(ExceptionMessage(nullptr), L"Unknown error");
}

TEST(ErrorWhat, IsTheMessageInUtf8) {
  EXPECT_STREQ(Error(L"\u00e9t\u00e9").what(), "\xc3\xa9t\xc3\xa9");
}

TEST(Utf8, DecodesValidAndReplacesMalformedInput) {
  const struct {
    std::string_view in;
    std::wstring out;
  } cases[] = {
      {"plain", L"plain"},
      {"\xe2\x80\xa6", L"\u2026"},                         // three bytes
      {"\xf0\x9f\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},  // a surrogate pair
      {"\xff", L"\uFFFD"},                                 // never a lead byte
      {"a\xc3", L"a\uFFFD"},                               // cut short
      {"\xc0\xaf", L"\uFFFD\uFFFD"},                       // overlong
      {"\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD"},             // an encoded surrogate
      {"\xe2\x28\xa1", L"\uFFFD(\uFFFD"},                  // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(WidenUtf8(c.in), c.out) << c.in;
}

TEST(Utf8, RoundTripsAndReplacesLoneSurrogates) {
  const std::wstring text = std::wstring(L"Velmora \u2026 ") + wchar_t(0xD83D) + wchar_t(0xDE00);
  EXPECT_EQ(WidenUtf8(NarrowToUtf8(text)), text);
  EXPECT_EQ(NarrowToUtf8(std::wstring{wchar_t(0xDC00), L'x'}), "\xef\xbf\xbdx");
}

}  // namespace
}  // namespace velm::ui
