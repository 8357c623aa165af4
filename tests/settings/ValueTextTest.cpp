/*
 * Checks the text forms of settings values: ParseInteger and FormatInteger for 32-bit integers,
 * the conversion between OLE date numbers and calendar parts, and FormatDateTime and ParseDateTime
 * under regional pictures built by EnglishDateTimeFormats. Each test runs a table of cases against
 * fixed expectations. Most also check that writing a value and reading it back gives the same
 * value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "client/settings/DateTimeText.h"
#include "client/settings/IntegerText.h"
#include "shared/TextCodec.h"

namespace velm {
namespace {

// One row of the integer table: the text, and the value it must give, where nullopt means the text
// must be refused.
struct IntegerCase {
  const wchar_t* text;
  std::optional<int32_t> value;
};

TEST(IntegerText, ReadsDecimalAndHexAndRefusesTheRest) {
  // The table asks for decimal with an optional sign and leading zeros, and hex after 0x, 0X or $
  // with the sign only in front. Hex of up to eight digits wraps into int32, so $FFFFFFFF is -1
  // and 0x80000000 is INT32_MIN. Decimal outside the int32 range, surrounding spaces, missing
  // digits and trailing junk are refused.
  const IntegerCase cases[] = {{L"0", 0},
                               {L"354665", 354665},
                               {L"-7", -7},
                               {L"+7", 7},
                               {L"007", 7},
                               {L"2147483647", 2147483647},
                               {L"-2147483648", INT32_MIN},
                               {L"0x1F", 31},
                               {L"0X1f", 31},
                               {L"$ff", 255},
                               {L"$FFFFFFFF", -1},
                               {L"0x80000000", INT32_MIN},
                               {L"-$10", -16},
                               {L"2147483648", std::nullopt},
                               {L"-2147483649", std::nullopt},
                               {L"$100000000", std::nullopt},
                               {L"", std::nullopt},
                               {L"-", std::nullopt},
                               {L"0x", std::nullopt},
                               {L"$", std::nullopt},
                               {L"12a", std::nullopt},
                               {L" 1", std::nullopt},
                               {L"1 ", std::nullopt},
                               {L"1.0", std::nullopt},
                               {L"ten", std::nullopt},
                               {L"$-1", std::nullopt}};
  // ToUtf8 narrows the wide text so that a failure message can print which case broke.
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << "text \"" << ToUtf8(c.text) << "\"";
}

TEST(IntegerText, ValuesAboveInt32MaxAreWrittenAsNegative) {
  // 3000000000 does not fit in int32, and the cast wraps it to 3000000000 - 4294967296 =
  // -1294967296. That is the text expected, and parsing it must give the same bit pattern back.
  const auto checksum = static_cast<int32_t>(uint32_t{3000000000u});
  EXPECT_EQ(FormatInteger(checksum), L"-1294967296");
  EXPECT_EQ(ParseInteger(FormatInteger(checksum)), checksum);
}

TEST(OleDate, ConvertsKnownDates) {
  struct Case {
    double ole;
    DateTimeParts parts;
  };
  // Day 0 is 1899-12-30 and the fraction is the time of day. For a negative value the fraction
  // still counts forward from midnight, so -1.25 is 1899-12-29 at 06:00. 2958465 is the last day
  // of 9999 and -657434 the first day of year 100.
  const Case cases[] = {{0.0, {1899, 12, 30, 0, 0, 0, 0}},      {1.0, {1899, 12, 31, 0, 0, 0, 0}},
                        {2.5, {1900, 1, 1, 12, 0, 0, 0}},       {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
                        {45000.75, {2023, 3, 15, 18, 0, 0, 0}}, {2958465.0, {9999, 12, 31, 0, 0, 0, 0}},
                        {-657434.0, {100, 1, 1, 0, 0, 0, 0}}};
  for (const auto& c : cases) {
    const auto p = PartsFromOleDate(c.ole);
    ASSERT_TRUE(p) << c.ole;
    EXPECT_EQ(
        std::tie(p->year, p->month, p->day, p->hour, p->minute, p->second),
        std::tie(c.parts.year, c.parts.month, c.parts.day, c.parts.hour, c.parts.minute, c.parts.second));
    // The reverse conversion must land on exactly the same number, so each row checks both
    // directions.
    EXPECT_DOUBLE_EQ(*OleDateFromParts(c.parts), c.ole);
  }
  // NaN, a number past 9999-12-31, 29 February in a non-leap year and hour 24 all have no
  // conversion.
  EXPECT_FALSE(PartsFromOleDate(std::nan("")));
  EXPECT_FALSE(PartsFromOleDate(3e6));
  EXPECT_FALSE(OleDateFromParts({2023, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(OleDateFromParts({2023, 1, 1, 24, 0, 0, 0}));
}

struct FormatCase {
  const wchar_t* shortDate;
  const wchar_t* longTime;
  const wchar_t* afternoon;  // 2023-12-25 14:30:05
  const wchar_t* midnight;   // 2024-01-05 00:00:00
};

// Parameterized so that every picture in the list below runs the same round-trip checks.
class RegionalFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(RegionalFormats, WriteTheRegionalTextAndReadItBack) {
  const FormatCase& c = GetParam();
  const DateTimeFormats f = EnglishDateTimeFormats(c.shortDate, c.longTime);
  const double afternoon = *OleDateFromParts({2023, 12, 25, 14, 30, 5, 0});
  const double midnight = *OleDateFromParts({2024, 1, 5, 0, 0, 0, 0});
  EXPECT_EQ(FormatDateTime(afternoon, f), c.afternoon);
  EXPECT_EQ(FormatDateTime(midnight, f), c.midnight);  // no time at exactly midnight
  EXPECT_EQ(ParseDateTime(c.afternoon, f), afternoon);
  EXPECT_EQ(ParseDateTime(c.midnight, f), midnight);
  // Hours at and around midnight and noon must round-trip through each picture, which exercises
  // the 12-hour forms with tt and t.
  for (int hour : {0, 1, 11, 12, 13, 23}) {
    const double value = *OleDateFromParts({2001, 2, 3, hour, 4, 5, 0});
    EXPECT_EQ(ParseDateTime(FormatDateTime(value, f), f), value) << hour;
  }
}

// Each row gives the short date picture, the long time picture, and the expected text of the
// afternoon value and of the midnight value. The midnight text has only the date. Quoted parts
// such as 'h' are written literally, and t writes a single letter of the AM/PM mark.
INSTANTIATE_TEST_SUITE_P(
    Pictures, RegionalFormats,
    testing::Values(FormatCase{L"dd.MM.yyyy", L"HH:mm:ss", L"25.12.2023 14:30:05", L"05.01.2024"},
                    FormatCase{L"M/d/yyyy", L"h:mm:ss tt", L"12/25/2023 2:30:05 PM", L"1/5/2024"},
                    FormatCase{L"yyyy-MM-dd", L"HH.mm.ss", L"2023-12-25 14.30.05", L"2024-01-05"},
                    FormatCase{L"d MMM yy", L"H:mm:ss", L"25 Dec 23 14:30:05", L"5 Jan 24"},
                    FormatCase{L"dddd, d. MMMM yyyy", L"hh:mm:ss t", L"Monday, 25. December 2023 02:30:05 P",
                               L"Friday, 5. January 2024"},
                    FormatCase{L"yyyyMMdd", L"HH'h'mm'm'ss", L"20231225 14h30m05", L"20240105"}));

TEST(DateTimeText, TextOfAnotherFormatOrNoDateDoesNotConvert) {
  const DateTimeFormats german = EnglishDateTimeFormats(L"dd.MM.yyyy", L"HH:mm:ss");
  const DateTimeFormats us = EnglishDateTimeFormats(L"M/d/yyyy", L"h:mm:ss tt");
  // Under dd.MM.yyyy all of these are refused: text in another picture, impossible dates and
  // hours, trailing junk, empty text, a word, and a date with no year.
  for (const wchar_t* text : {L"12/25/2023 2:30:05 PM", L"2023-12-25", L"31.02.2023", L"25.13.2023",
                              L"25.12.2023 25:00:00", L"25.12.2023 14:30:05 junk", L"", L"now", L"25.12."})
    EXPECT_FALSE(ParseDateTime(text, german)) << ToUtf8(text);
  // A 24-hour time with PM, a day-first date and a dot-separated date are all refused under the US
  // picture.
  for (const wchar_t* text : {L"25.12.2023 14:30:05", L"25/12/2023", L"12/25/2023 13:30:05 PM"})
    EXPECT_FALSE(ParseDateTime(text, us)) << ToUtf8(text);
  // AM/PM matches in any case, the two-digit year 23 reads as 2023, and 12 AM reads as hour 0.
  EXPECT_EQ(ParseDateTime(L"12/25/23 2:30:05 pm", us), *OleDateFromParts({2023, 12, 25, 14, 30, 5, 0}));
  EXPECT_EQ(ParseDateTime(L"12/25/1999 12:00:00 AM", us), *OleDateFromParts({1999, 12, 25, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace velm
