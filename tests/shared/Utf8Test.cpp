// The one UTF-8 codec: strict decoding, every plane, whatever wchar_t's width.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shared/Utf8.h"

namespace velm {
namespace {

TEST(Utf8, DecodesValidAndReplacesMalformedInput) {
  const struct {
    std::string_view in;
    std::wstring out;
  } cases[] = {
      {"plain", L"plain"},
      {"\xe2\x80\xa6", L"\u2026"},          // three bytes
      {"\xf0\x9f\x98\x80", L"\U0001F600"},  // a pair where wchar_t is UTF-16
      {"\xff", L"\uFFFD"},                  // never a lead byte
      {"a\xc3", L"a\uFFFD"},                // cut short
      {"\xe4\xb8", L"\uFFFD\uFFFD"},
      {"\xc0\xaf", L"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xf4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xe2\x28\xa1", L"\uFFFD(\uFFFD"},                 // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.in), c.out) << c.in;
}

TEST(Utf8, RoundTripsEveryPlaneAndReplacesLoneSurrogates) {
  const std::wstring text = L"Velmora \u2026 a\u00e9\u0416\u4e2d \U0001F600";
  EXPECT_EQ(ToUtf8(text), "Velmora \xe2\x80\xa6 a\xC3\xA9\xD0\x96\xE4\xB8\xAD \xF0\x9F\x98\x80");
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(std::wstring{wchar_t(0xDC00), L'x'}), "\xef\xbf\xbdx");
}

}  // namespace
}  // namespace velm
