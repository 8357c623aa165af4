/*
 * Converts OLE dates to text and back through Windows date and time pictures. Tokenize splits a
 * picture into runs of one format letter or literal text. FormatDateTime turns the date into parts
 * and appends each token through AppendToken. ParseDateTime runs the trimmed text through one
 * PictureReader, whose cursor and fields carry over from the short-date picture to the long-time
 * picture, and OleDateFromParts then checks the parts and builds the value.
 */
#include "client/settings/DateTimeText.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "client/settings/IniText.h"
#include "shared/DecimalText.h"
#include "shared/TextCodec.h"

namespace velm {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr long long kMsPerDay = 86400000;
// Day zero of OLE dates; whole days count from here.
constexpr sys_days kOleEpoch = sys_days{std::chrono::year{1899} / 12 / 30};

// A picture split into runs of one format letter, or literal text.
struct Token {
  // With 0 the token is literal text; otherwise count is the run length, so "yyyy" gives {y, 4}.
  wchar_t letter = 0;  // 0: literal
  size_t count = 0;
  std::wstring literal;
};

bool IsFormatLetter(wchar_t c) { return std::wstring_view(L"dMyghHmst").find(c) != std::wstring_view::npos; }
// "d" and "M" up to two letters are numbers, longer runs are names; "t" and literals never are.
bool IsNumeric(const Token& t) {
  switch (t.letter) {
    case L'd':
    case L'M':
      return t.count <= 2;
    case L'y':
    case L'h':
    case L'H':
    case L'm':
    case L's':
      return true;
    default:
      return false;
  }
}
// Control characters, the space, the no-break space and the narrow no-break space all count as
// blanks.
bool IsBlank(wchar_t c) { return static_cast<uint32_t>(c) <= 0x20 || c == 0xA0 || c == 0x202F; }

std::vector<Token> Tokenize(std::wstring_view picture) {
  std::vector<Token> tokens;
  auto literal = [&](wchar_t c) {
    // Literal characters join the previous token only when it is literal too.
    if (tokens.empty() || tokens.back().letter) tokens.push_back({});
    tokens.back().literal.push_back(c);
  };
  for (size_t i = 0; i < picture.size();) {
    const wchar_t c = picture[i];
    // "'o''clock'" gives the literal o'clock; an unclosed quote runs to the end of the picture.
    if (c == L'\'') {  // quoted text; '' stands for one quote
      for (++i; i < picture.size(); ++i) {
        if (picture[i] != L'\'')
          literal(picture[i]);
        else if (i + 1 < picture.size() && picture[i + 1] == L'\'')
          literal(picture[++i]);
        else
          break;
      }
      // Steps past the closing quote.
      ++i;
    } else if (IsFormatLetter(c)) {
      size_t n = 1;
      while (i + n < picture.size() && picture[i + n] == c) ++n;
      tokens.push_back({c, n, {}});
      i += n;
    } else {
      literal(c);
      ++i;
    }
  }
  return tokens;
}

// Pads with zeros but never cuts: Padded(7, 2) is "07", Padded(2024, 2) stays "2024".
std::wstring Padded(int value, size_t width) {
  std::wstring s = DecimalText(value);
  if (s.size() < width) s.insert(0, width - s.size(), L'0');
  return s;
}

void AppendToken(std::wstring& out, const Token& t, const DateTimeParts& p, unsigned weekday,
                 const DateTimeFormats& f) {
  const bool pm = p.hour >= 12;
  const std::wstring& designator = pm ? f.pm : f.am;
  switch (t.letter) {
    case 0:
      out += t.literal;
      break;
    case L'd':
      out +=
          t.count <= 2 ? Padded(p.day, t.count) : (t.count == 3 ? f.dayAbbreviations : f.dayNames)[weekday];
      break;
    case L'M':
      out += t.count <= 2 ? Padded(p.month, t.count)
                          : (t.count == 3 ? f.monthAbbreviations : f.monthNames)[p.month - 1];
      break;
    case L'y':
      // "yy" gives 2024 as "24", "y" gives 2005 as "5", and three or more letters give four
      // digits.
      out += t.count <= 2 ? Padded(p.year % 100, t.count) : Padded(p.year, 4);
      break;
    case L'h':
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      out += Padded(p.hour % 12 == 0 ? 12 : p.hour % 12, t.count);
      break;
    case L'H':
      out += Padded(p.hour, t.count);
      break;
    case L'm':
      out += Padded(p.minute, t.count);
      break;
    case L's':
      out += Padded(p.second, t.count);
      break;
    case L't':
      out += t.count == 1 ? designator.substr(0, 1) : designator;
      break;
    default:
      break;  // era: the Gregorian calendar needs none
  }
}

// Reads text against a picture, filling what the picture names.
class PictureReader {
 public:
  PictureReader(std::wstring_view text, const DateTimeFormats& f) : text_(text), f_(f) {}

  bool Read(const std::vector<Token>& tokens) {
    for (size_t i = 0; i < tokens.size(); ++i) {
      // A number followed directly by another number must use all its digits, since nothing marks
      // where it ends: "yyyyMMdd" reads "20240105" as 2024, 01 and 05.
      const bool fixed = IsNumeric(tokens[i]) && i + 1 < tokens.size() && IsNumeric(tokens[i + 1]);
      if (!ReadToken(tokens[i], fixed)) return false;
    }
    return true;
  }
  // Reports whether any blank was skipped; ParseDateTime needs one between date and time.
  bool SkipBlanks() {
    const size_t start = at_;
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
    return at_ > start;
  }
  bool AtEnd() const { return at_ == text_.size(); }

  // -1 marks a date part not yet read; the time parts start at 0, so a text without its time still
  // gives midnight.
  int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0;
  bool twelveHour = false;
  // Left unset when no designator was read or both designators are empty.
  std::optional<bool> pm;

 private:
  bool ReadToken(const Token& t, bool fixedWidth) {
    switch (t.letter) {
      case 0:
        return ReadLiteral(t.literal);
      case L'd':
        // A day name is consumed but never checked against the date.
        if (t.count > 2) return ReadName(f_.dayNames, f_.dayAbbreviations).has_value();
        return ReadNumber(2, fixedWidth, day);
      case L'M':
        if (t.count > 2) {
          const auto m = ReadName(f_.monthNames, f_.monthAbbreviations);
          if (m) month = static_cast<int>(*m) + 1;
          return m.has_value();
        }
        return ReadNumber(2, fixedWidth, month);
      case L'y': {
        const size_t start = at_;
        if (!ReadNumber(t.count <= 2 ? 2 : 4, fixedWidth, year)) return false;
        // Two digits or fewer take a century: 29 becomes 2029 and 30 becomes 1930, even under a
        // "yyyy" picture.
        if (at_ - start <= 2) year += year <= 29 ? 2000 : 1900;  // two-digit years end in 2029
        return true;
      }
      case L'h':
        twelveHour = true;
        return ReadNumber(2, fixedWidth, hour);
      case L'H':
        return ReadNumber(2, fixedWidth, hour);
      case L'm':
        return ReadNumber(2, fixedWidth, minute);
      case L's':
        return ReadNumber(2, fixedWidth, second);
      case L't':
        return ReadDesignator(t.count == 1);
      default:
        return true;
    }
  }

  // Takes up to maxDigits digits; on failure the cursor and value stay as they were.
  bool ReadNumber(size_t maxDigits, bool fixedWidth, int& value) {
    size_t n = 0;
    int v = 0;
    while (n < maxDigits && at_ + n < text_.size() && text_[at_ + n] >= L'0' && text_[at_ + n] <= L'9')
      v = v * 10 + (text_[at_ + n++] - L'0');
    if (n == 0 || (fixedWidth && n != maxDigits)) return false;
    at_ += n;
    value = v;
    return true;
  }

  // A blank in the picture matches any run of blanks in the text, none included; other characters
  // must match one by one through SameName.
  bool ReadLiteral(std::wstring_view literal) {
    for (wchar_t c : literal) {
      if (IsBlank(c)) {
        SkipBlanks();
        continue;
      }
      if (at_ >= text_.size() || !SameName({&text_[at_], 1}, {&c, 1})) return false;
      ++at_;
    }
    return true;
  }

  // Longest full or abbreviated name that the text starts with.
  template <size_t N>
  std::optional<size_t> ReadName(const std::array<std::wstring, N>& names,
                                 const std::array<std::wstring, N>& abbreviations) {
    // The longest match over all names and abbreviations wins, so "September" beats "Sep"; with
    // none, the cursor stays and nothing is returned.
    std::optional<size_t> found;
    size_t length = 0;
    for (const auto* list : {&names, &abbreviations})
      for (size_t i = 0; i < N; ++i)
        if (Matches((*list)[i]) && (*list)[i].size() > length) {
          found = i;
          length = (*list)[i].size();
        }
    at_ += length;
    return found;
  }

  bool ReadDesignator(bool firstCharOnly) {
    auto cut = [&](const std::wstring& d) { return firstCharOnly ? d.substr(0, 1) : d; };
    const std::wstring am = cut(f_.am), pmText = cut(f_.pm);
    // Both designators empty: accepted without reading, and pm stays unset.
    if (am.empty() && pmText.empty()) return true;
    const bool isAm = Matches(am), isPm = Matches(pmText);
    if (!isAm && !isPm) return false;
    // When both match, as when one begins the other, the longer one is taken.
    pm = isPm && (!isAm || pmText.size() > am.size());
    at_ += *pm ? pmText.size() : am.size();
    return true;
  }

  bool Matches(const std::wstring& word) const {
    // The length check keeps substr inside the text; an empty word never matches.
    return !word.empty() && text_.size() - at_ >= word.size() &&
           SameName(text_.substr(at_, word.size()), word);
  }

  std::wstring_view text_;
  const DateTimeFormats& f_;
  size_t at_ = 0;
};

}  // namespace

std::optional<double> OleDateFromParts(const DateTimeParts& p) {
  const year_month_day ymd{std::chrono::year{p.year}, std::chrono::month{static_cast<unsigned>(p.month)},
                           std::chrono::day{static_cast<unsigned>(p.day)}};
  // ymd.ok() rejects days such as 30 February.
  if (p.year < 100 || p.year > 9999 || !ymd.ok() || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999)
    return std::nullopt;
  const double days = static_cast<double>((sys_days{ymd} - kOleEpoch).count());
  const double fraction =
      static_cast<double>(((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.millisecond) / kMsPerDay;
  // Before the epoch the day counts down while the time of day still counts up.
  return days >= 0 ? days + fraction : days - fraction;
}

std::optional<DateTimeParts> PartsFromOleDate(double oleDate) {
  // Out-of-range and non-finite values are turned away before any arithmetic; the year check below
  // still applies.
  if (!std::isfinite(oleDate) || oleDate <= -657435.0 || oleDate >= 2958466.0) return std::nullopt;
  const double whole = std::trunc(oleDate);
  auto dayIndex = static_cast<long long>(whole);
  // The fraction is read as an absolute value, mirroring the encoding: -1.25 gives day -1 at
  // 06:00, 29 December 1899.
  long long ms = std::llround(std::fabs(oleDate - whole) * kMsPerDay);
  // Rounding can reach a whole day, such as 0.9999999999; the time becomes 00:00 of the next day.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    ++dayIndex;
  }
  const year_month_day ymd{kOleEpoch + std::chrono::days{dayIndex}};
  DateTimeParts p;
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  if (p.year < 100 || p.year > 9999) return std::nullopt;
  return p;
}

DateTimeFormats EnglishDateTimeFormats(std::wstring shortDate, std::wstring longTime) {
  DateTimeFormats f;
  f.shortDate = std::move(shortDate);
  f.longTime = std::move(longTime);
  f.monthNames = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                  L"July",    L"August",   L"September", L"October", L"November", L"December"};
  f.dayNames = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
  // Abbreviations are the first three letters of each name.
  for (size_t i = 0; i < 12; ++i) f.monthAbbreviations[i] = f.monthNames[i].substr(0, 3);
  for (size_t i = 0; i < 7; ++i) f.dayAbbreviations[i] = f.dayNames[i].substr(0, 3);
  return f;
}

std::wstring FormatDateTime(double oleDate, const DateTimeFormats& formats) {
  const auto p = PartsFromOleDate(oleDate);
  if (!p) return {};
  const year_month_day ymd{std::chrono::year{p->year}, std::chrono::month{static_cast<unsigned>(p->month)},
                           std::chrono::day{static_cast<unsigned>(p->day)}};
  // c_encoding counts from Sunday as 0, the order of dayNames.
  const unsigned weekday = std::chrono::weekday{sys_days{ymd}}.c_encoding();
  std::wstring text;
  for (const Token& t : Tokenize(formats.shortDate)) AppendToken(text, t, *p, weekday, formats);
  // Milliseconds alone do not bring in the time: 00:00:00.400 prints as the date only.
  if (p->hour || p->minute || p->second) {
    text += L' ';
    for (const Token& t : Tokenize(formats.longTime)) AppendToken(text, t, *p, weekday, formats);
  }
  return text;
}

std::optional<double> ParseDateTime(std::wstring_view text, const DateTimeFormats& formats) {
  PictureReader r(TrimBlanks(text), formats);
  if (!r.Read(Tokenize(formats.shortDate))) return std::nullopt;
  // After the date, either the text ends or at least one blank and the whole long-time picture
  // follow up to its end.
  if (!r.AtEnd() && !(r.SkipBlanks() && r.Read(Tokenize(formats.longTime)) && r.AtEnd())) return std::nullopt;
  // A short-date picture that lacks year, month or day can never parse.
  if (r.year < 0 || r.month < 0 || r.day < 0) return std::nullopt;
  int hour = r.hour;
  // Only with both a 12-hour letter and a designator: 12 AM becomes 0, 12 PM 12 and 3 PM 15;
  // without a designator the hour is taken as read.
  if (r.twelveHour && r.pm) {
    if (hour < 1 || hour > 12) return std::nullopt;
    hour = hour % 12 + (*r.pm ? 12 : 0);
  }
  // Ranges such as month 13 or minute 75 are left to OleDateFromParts to refuse.
  return OleDateFromParts({r.year, r.month, r.day, hour, r.minute, r.second, 0});
}

}  // namespace velm
