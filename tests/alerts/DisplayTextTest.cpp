// What an alert shows of a name: nothing that hides or reorders text, the
// real extension always in sight, and a cut field marked as cut.
#include <gtest/gtest.h>

#include <string>

#include "shared/DisplayText.h"

namespace velm {
namespace {

std::string Ascii(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

TEST(DisplayText, DisguisesBecomeVisible) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string shown;
  } cases[] = {
      {"plain name unchanged", u"C:\\Program Files\\Tool\\tool.exe", u"C:\\Program Files\\Tool\\tool.exe"},
      {"non-Latin letters unchanged", u"C:\\\u00C4pfel\\\u4E2D\u6587.exe",
       u"C:\\\u00C4pfel\\\u4E2D\u6587.exe"},
      {"right-to-left override", u"invoice\u202Etxt.exe", u"invoice<U+202E>txt.exe"},
      {"each embedding and override", u"a\u202Ab\u202Bc\u202Cd\u202De",
       u"a<U+202A>b<U+202B>c<U+202C>d<U+202D>e"},
      {"isolates", u"\u2066a\u2067b\u2068c\u2069", u"<U+2066>a<U+2067>b<U+2068>c<U+2069>"},
      {"marks", u"x\u200Ey\u200Fz\u061C", u"x<U+200E>y<U+200F>z<U+061C>"},
      {"zero-width characters", u"a\u200Bb\u200Cc\u200Dd\u2060e\uFEFF",
       u"a<U+200B>b<U+200C>c<U+200D>d<U+2060>e<U+FEFF>"},
      {"soft hyphen", u"setup\u00ADexe", u"setup<U+00AD>exe"},
      {"line breaks and controls", u"a\nb\rc\td\x7F", u"a<U+000A>b<U+000D>c<U+0009>d<U+007F>"},
      {"line separator", u"a\u2028b\u2029c", u"a<U+2028>b<U+2029>c"},
      {"fillers that draw blank", u"a\u3164b\u115Fc", u"a<U+3164>b<U+115F>c"},
      {"tag characters (surrogate pairs)", u"a\U000E0041b", u"a<U+E0041>b"},
      {"lone surrogates", std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00),
       u"a<U+D800>b<U+DC00>"},
      {"a valid pair stays", u"\U0001F600.exe", u"\U0001F600.exe"},
      {"two blanks stay", u"my  tool.exe", u"my  tool.exe"},
      {"a long run is counted", u"notepad.exe" + std::u16string(150, u' ') + u"x.scr",
       u"notepad.exe <150 blanks> x.scr"},
      {"mixed blank kinds count alike", u"a\u00A0\u2000\u3000 b", u"a <4 blanks> b"},
      {"a short run of odd blanks becomes plain", u"a\u00A0b", u"a b"},
      {"leading and trailing runs", u"   x   ", u" <3 blanks> x <3 blanks> "},
      {"empty", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string shown = DisplayText(c.text);
    EXPECT_EQ(Ascii(shown), Ascii(c.shown));
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(ShowsPlainly(shown));
  }
}

TEST(DisplayText, RealExtensionStaysAtTheEnd) {
  // Whatever precedes it, the shown text ends with what the name really ends with.
  const std::u16string disguises[] = {u"\u202E", u"\u2067", std::u16string(300, u' '), u"\u200B\u200B",
                                      std::u16string(40, u'\u2000')};
  for (const auto& d : disguises) {
    const std::u16string shown = DisplayText(u"photo" + d + u"gpj.scr");
    EXPECT_TRUE(shown.ends_with(u"gpj.scr")) << Ascii(shown);
    EXPECT_LT(shown.size(), 40u) << Ascii(shown);
  }
}

TEST(DisplayText, CutFieldIsMarked) {
  EXPECT_EQ(DisplayText(u"C:\\apps\\to", true), u"C:\\apps\\to <cut short>");
  EXPECT_EQ(DisplayText(u"", true), u" <cut short>");
}

TEST(DisplayText, EveryCodeUnitIsSafe) {
  // No single unit, alone or between letters, survives as something hidden.
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const std::u16string text = u"a" + std::u16string(1, static_cast<char16_t>(c)) + u"b";
    const std::u16string shown = DisplayText(text);
    ASSERT_TRUE(ShowsPlainly(shown)) << std::hex << static_cast<unsigned>(c);
    ASSERT_TRUE(shown.ends_with(u"b")) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(DisplayText, Classes) {
  for (char32_t c : {0x202AU, 0x202EU, 0x2066U, 0x2069U, 0x200EU, 0x200FU, 0x00ADU, 0xE0001U, 0xFEFFU})
    EXPECT_TRUE(IsInvisibleCharacter(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x41U, 0x20U, 0xC4U, 0x4E2DU, 0x1F600U, 0x2026U, 0x3000U})
    EXPECT_FALSE(IsInvisibleCharacter(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x20U, 0xA0U, 0x2000U, 0x200AU, 0x202FU, 0x3000U}) EXPECT_TRUE(IsBlankCharacter(c));
  for (char32_t c : {0x200BU, 0x41U, 0x09U}) EXPECT_FALSE(IsBlankCharacter(c));
}

TEST(DisplayText, WhatDrawsNothingIsShownAsItsCode) {
  // A sample of the table written from the character database: format
  // characters that fonts draw as nothing, blank symbols and letters, private
  // use, non-characters and unassigned code points, in and above the BMP.
  const char32_t invisible[] = {
      0x0600, 0x0605, 0x06DD, 0x070F, 0x0890, 0x0891, 0x08E2, 0x110BD, 0x110CD,  // format characters
      0x1D159,                                                                  // null notehead
      0x115F, 0x1160, 0x3164, 0xFFA0,                                           // Hangul fillers
      0x1FFFE, 0x1FFFF, 0x10FFFF, 0xFDD0, 0xFDEF,                               // non-characters
      0xE000, 0xF8FF, 0xF0000, 0x10FFFD,                                        // private use
      0x0378, 0x2FFFF, 0xE0080,                                                 // unassigned
      0x034F, 0x17B4, 0x180E, 0x2028, 0x2029, 0xFE0F, 0xE0100, 0x1D173, 0x13430, 0x1BCA3,
  };
  for (char32_t c : invisible) {
    EXPECT_TRUE(IsInvisibleCharacter(c)) << std::hex << static_cast<unsigned>(c);
    std::u16string text;
    if (c > 0xFFFF) {
      text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      text += static_cast<char16_t>(c);
    }
    EXPECT_TRUE(ShowsPlainly(DisplayText(u"a" + text + u"b"))) << std::hex << static_cast<unsigned>(c);
  }
  // Letters, marks and symbols of many scripts draw something.
  const char32_t visible[] = {0x0041, 0x00E9, 0x0416, 0x05D0, 0x0627, 0x0915, 0x0E01, 0x10D0, 0x1100,
                              0x3042, 0x4E2D, 0xAC00, 0x0301, 0x2026, 0x20AC, 0x1F600, 0x1D11E, 0x20000,
                              0x2800, 0x3000};
  for (char32_t c : visible) EXPECT_FALSE(IsInvisibleCharacter(c)) << std::hex << static_cast<unsigned>(c);
  EXPECT_TRUE(IsBlankCharacter(0x2800));  // braille blank: a blank, not a marker
}

}  // namespace
}  // namespace velm
