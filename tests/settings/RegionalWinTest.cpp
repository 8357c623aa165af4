// "LastUpdate" under the user's regional formats, set in the Wine prefix.
// Each store runs in a helper process of its own, because the system reads
// these values once per process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "client/settings/DateTimeText.h"
#include "testbed/support/TestSupport.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

// Per-user regional format values, read and written under HKEY_CURRENT_USER.
constexpr wchar_t kInternational[] = L"Control Panel\\International";

// One regional setup and the exact text it should give for the two fixed moments. At midnight only
// the date is written, with no time part.
struct Format {
  const wchar_t* shortDate;
  const wchar_t* longTime;
  const wchar_t* dateSeparator;
  const wchar_t* timeSeparator;
  const char* afternoon;  // 2023-12-25 14:30:05
  const char* midnight;   // 2024-01-05 00:00:00
};

// The three setups differ in field order, separators and clock: the second uses a 12-hour clock
// with a "tt" marker.
const Format kFormats[] = {
    {L"dd.MM.yyyy", L"HH:mm:ss", L".", L":", "25.12.2023 14:30:05", "05.01.2024"},
    {L"M/d/yyyy", L"h:mm:ss tt", L"/", L":", "12/25/2023 2:30:05 PM", "1/5/2024"},
    {L"yyyy-MM-dd", L"HH.mm.ss", L"-", L".", "2023-12-25 14.30.05", "2024-01-05"},
};

// Sets the user's formats for its lifetime and puts the old values back.
class RegionalScope {
 public:
  // Records all six values before any change. A value that cannot be read is stored as nullopt.
  RegionalScope() {
    for (const wchar_t* name : kNames) saved_[name] = Read(name);
  }
  // Writes each recorded value back, and deletes the ones that were absent at the start.
  ~RegionalScope() {
    HKEY key = Key();
    for (const auto& [name, value] : saved_) {
      if (value)
        ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, Data(*value), Size(*value));
      else
        ::RegDeleteValueW(key, name.c_str());
    }
    ::RegCloseKey(key);
  }
  // Also fixes the AM/PM markers to "AM" and "PM", so the 12-hour setup's expected "2:30:05 PM"
  // holds whatever the prefix had before.
  void Set(const Format& f) {
    HKEY key = Key();
    const std::pair<const wchar_t*, std::wstring> values[] = {{L"sShortDate", f.shortDate},
                                                              {L"sTimeFormat", f.longTime},
                                                              {L"sDate", f.dateSeparator},
                                                              {L"sTime", f.timeSeparator},
                                                              {L"s1159", L"AM"},
                                                              {L"s2359", L"PM"}};
    for (const auto& [name, value] : values)
      EXPECT_EQ(::RegSetValueExW(key, name, 0, REG_SZ, Data(value), Size(value)), ERROR_SUCCESS);
    ::RegCloseKey(key);
  }

 private:
  static constexpr const wchar_t* kNames[] = {L"sShortDate", L"sTimeFormat", L"sDate",
                                              L"sTime",      L"s1159",       L"s2359"};
  // Creates the key when it is missing. The result of the call is not checked, so the key stays
  // null if it fails.
  static HKEY Key() {
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kInternational, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr);
    return key;
  }
  static const BYTE* Data(const std::wstring& s) { return reinterpret_cast<const BYTE*>(s.c_str()); }
  // Counts the terminating NUL, in bytes: "HH:mm:ss" has 8 characters and gives 18 bytes.
  static DWORD Size(const std::wstring& s) { return static_cast<DWORD>((s.size() + 1) * sizeof(wchar_t)); }
  // The size passed in is the buffer's byte count, 512. Any status other than ERROR_SUCCESS
  // becomes nullopt.
  static std::optional<std::wstring> Read(const wchar_t* name) {
    wchar_t buffer[256];
    DWORD size = sizeof buffer;
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, kInternational, name, RRF_RT_REG_SZ, nullptr, buffer, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return std::wstring(buffer);
  }
  std::map<std::wstring, std::optional<std::wstring>> saved_;
};

// Passes the date with nine decimals, about 86 microseconds of a day, and returns the text the
// helper printed, without line ends. The exit code starts at 1, so a helper that reports none
// counts as failing.
std::string WriteDate(const std::wstring& file, double value) {
  char arg[64];
  std::snprintf(arg, sizeof arg, "%.9f", value);
  DWORD code = 1;
  std::string out =
      test::RunHelper(L"settings_helper.exe", L"date-write \"" + file + L"\" " + test::Widen(arg), &code);
  EXPECT_EQ(code, 0u) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The helper prints two numbers: the stored LastUpdate and its own current time.
std::pair<double, double> ReadDate(const std::wstring& file) {
  DWORD code = 1;
  const std::string out = test::RunHelper(L"settings_helper.exe", L"date-read \"" + file + L"\"", &code);
  EXPECT_EQ(code, 0u) << out;
  double lastUpdate = 0, now = 0;
  EXPECT_EQ(std::sscanf(out.c_str(), "%lf %lf", &lastUpdate, &now), 2) << out;
  return {lastUpdate, now};
}

TEST(RegionalWin, LastUpdateRoundTripsUnderEachFormat) {
  RegionalScope scope;
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  // OleDateFromParts gives an optional; both moments are valid dates.
  const double afternoon = *OleDateFromParts({2023, 12, 25, 14, 30, 5, 0});
  const double midnight = *OleDateFromParts({2024, 1, 5, 0, 0, 0, 0});
  for (const Format& f : kFormats) {
    scope.Set(f);
    EXPECT_EQ(WriteDate(file, afternoon), f.afternoon);
    // A tolerance of 1e-9 day allows only for the nine-decimal argument and floating-point error.
    EXPECT_NEAR(ReadDate(file).first, afternoon, 1e-9) << f.afternoon;
    EXPECT_EQ(WriteDate(file, midnight), f.midnight);
    EXPECT_NEAR(ReadDate(file).first, midnight, 1e-9) << f.midnight;
  }
}

// Each text is read back under the next setup; i = 2 wraps to setup 0.
TEST(RegionalWin, TextWrittenUnderAnotherFormatReadsAsNow) {
  RegionalScope scope;
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  const double afternoon = *OleDateFromParts({2023, 12, 25, 14, 30, 5, 0});
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    scope.Set(kFormats[i]);
    WriteDate(file, afternoon);
    scope.Set(kFormats[(i + 1) % std::size(kFormats)]);
    const auto [lastUpdate, now] = ReadDate(file);
    // Text the current format cannot parse must come back as the reader's own now. The tolerance
    // is 2 seconds, 2/86400 of a day.
    EXPECT_NEAR(lastUpdate, now, 2.0 / 86400) << kFormats[i].afternoon;
  }
}

}  // namespace
}  // namespace velm
