#pragma once
// Date-times of the settings file: OLE automation dates (days since
// 30 December 1899, the fraction being the time of day) written as text in
// the user's regional short-date and long-time formats. The formats are passed
// in as Windows pictures ("dd.MM.yyyy", "h:mm:ss tt"), so this stays pure.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Years 100 to 9999; nothing for values outside or not a number.
std::optional<double> OleDateFromParts(const DateTimeParts& parts);
std::optional<DateTimeParts> PartsFromOleDate(double oleDate);

struct DateTimeFormats {
  std::wstring shortDate;  // LOCALE_SSHORTDATE picture
  std::wstring longTime;   // LOCALE_STIMEFORMAT picture
  std::wstring am = L"AM", pm = L"PM";
  std::array<std::wstring, 12> monthNames, monthAbbreviations;
  std::array<std::wstring, 7> dayNames, dayAbbreviations;  // Sunday first
};

// The given pictures with English names, for native builds and tests.
DateTimeFormats EnglishDateTimeFormats(std::wstring shortDate, std::wstring longTime);

// Short date, a blank and the long time; the time is left out at midnight
// (to the second). Empty for a value that is no date.
std::wstring FormatDateTime(double oleDate, const DateTimeFormats& formats);

// The text as FormatDateTime writes it (the time part is optional); nothing
// when it does not fit the formats or names no valid date and time.
std::optional<double> ParseDateTime(std::wstring_view text, const DateTimeFormats& formats);

}  // namespace velm
