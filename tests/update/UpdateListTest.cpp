// The update protocol's pure parts: list splitting, user_date, URLs, entries.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "client/database/UpdateList.h"

namespace velm {
namespace {

using Entries = std::vector<std::wstring>;

// An empty body still yields one empty entry, as does a lone bar. Only a single trailing bar is
// dropped, so "a|b|" and "a|b" give the same two entries, while "a||" keeps an empty second one.
TEST(SplitFileList, SplitsAtBarsAsTheProtocolSays) {
  const struct {
    std::wstring body;
    Entries entries;
  } cases[] = {
      {L"", {L""}},
      {L"a", {L"a"}},
      {L"a|b|", {L"a", L"b"}},
      {L"a||b", {L"a", L"", L"b"}},
      {L"a|b", {L"a", L"b"}},
      {L"|", {L""}},
      {L"a||", {L"a", L""}},
      {L" a |b\r\n", {L" a ", L"b\r\n"}},  // nothing is trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFileList(c.body), c.entries) << "body \"" << c.body << "\"";
}

// Cases show 15 significant digits with trailing zeros dropped. 2 + 8/24 = 2.3333… keeps fourteen
// threes after the 2, and 45000.123456789012345 rounds to 45000.1234567890, whose last zero goes.
// Very small and very large values switch to exponent form with a two-digit exponent.
TEST(FormatUserDate, GeneralFormatWithFifteenDigitsAndTheLocaleSeparator) {
  const struct {
    double date;
    std::wstring separator, text;
  } cases[] = {
      {2.75, L".", L"2.75"},                          // 18:00 on 1 January 1900
      {2.0 + 8.0 / 24.0, L".", L"2.33333333333333"},  // 08:00 on that day
      {2.75, L",", L"2,75"},                          // a decimal comma goes unencoded
      {46003.0, L",", L"46003"},
      {46003.5, L".", L"46003.5"},
      {45000.123456789012345, L".", L"45000.123456789"},
      {-1.5, L".", L"-1.5"},
      {0.00001, L".", L"1E-05"},  // no real date, but the format's exponent
      {1e20, L",", L"1E+20"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatUserDate(c.date, c.separator), c.text) << c.date;
}

// The user_date text goes into the URL exactly as given, so a comma is not percent-encoded. The
// endpoint plus the query must rebuild the full list URL.
TEST(UpdateListUrl, CarriesEmptyElemThenUserDateUnencoded) {
  EXPECT_EQ(UpdateListUrl(L"2,75"), L"http://update.velmora.example/update41.php?elem=&user_date=2,75");
  EXPECT_EQ(UserDateQuery(L"2,75"), L"&user_date=2,75");
  EXPECT_EQ(UpdateEndpoint() + UserDateQuery(L"2.75"), UpdateListUrl(L"2.75"));
}

// A relative entry replaces whatever follows the base's last path slash, and the query is cut off
// first. That is why "x=/y/z" does not move the folder. A base with no path gets "/" added, and an
// absolute entry is kept as it is.
TEST(ResolveEntryUrl, RelativeEntriesTakeSchemeHostAndTheScriptsFolder) {
  const std::wstring list = L"http://update.velmora.example/update41.php?elem=&user_date=2.75";
  const struct {
    std::wstring base, entry, url;
  } cases[] = {
      {list, L"a.db", L"http://update.velmora.example/a.db"},
      {L"http://h:8080/dl/sub/update41.php?elem=&x=/y/z", L"b", L"http://h:8080/dl/sub/b"},
      {L"http://h", L"b", L"http://h/b"},
      {list, L"http://other.example/x/c.db", L"http://other.example/x/c.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveEntryUrl(c.base, c.entry), c.url) << c.entry;
}

// Refusals cover empty names, separators, traversal, device names, and product files in any letter
// case or with a trailing dot. Repeats are compared without case, so "a" and "A" clash. The trace
// prints the last entry.
TEST(FileListFault, RefusesPathsProductFilesAndRepeats) {
  const struct {
    Entries entries;
    bool refused;
  } cases[] = {
      {{L"a", L"b"}, false},     {{L"db-2026-12-12.db"}, false},
      {{L"a", L""}, true},       {{L"..\\..\\evil.exe"}, true},
      {{L"database.db"}, true},  {{L"DataBase.DB"}, true},
      {{L"database.db."}, true}, {{L"settings.dat"}, true},
      {{L"db_backup.db"}, true}, {{L"database.db_decrypted.dat"}, true},
      {{L"CON.db"}, true},       {{L"a/b"}, true},
      {{L"a", L"A"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileListFault(c.entries).has_value(), c.refused) << c.entries.back();
  }
}

// Exactly kMaxListEntries names pass, and one more is refused with a text naming the cap. Five
// thousand copies of one name are refused by that cap as well.
TEST(FileListFault, AcceptsUpToTheCapOfEntriesAndRefusesMore) {
  Entries entries;
  for (std::size_t i = 0; i < kMaxListEntries; ++i) entries.push_back(L"e" + std::to_wstring(i) + L".db");
  EXPECT_EQ(FileListFault(entries), std::nullopt);
  entries.push_back(L"one-more.db");
  const auto fault = FileListFault(entries);
  ASSERT_TRUE(fault.has_value());
  EXPECT_NE(fault->find(L"more than the " + std::to_wstring(kMaxListEntries)), std::wstring::npos);
  // Thousands of names are refused as a whole, before any name is looked at.
  EXPECT_TRUE(FileListFault(Entries(5000, L"same.db")).has_value());
}

// Resolution keeps any absolute location, https included; judging the scheme is left to
// RedirectFault. A leading "/" keeps the scheme and host, a bare name keeps the source's folder,
// and "//" takes http. The source's query is never carried over.
TEST(ResolveRedirect, AbsoluteRootAndFolderRelativeLocations) {
  const std::wstring from = L"http://update.velmora.example/dir/update41.php?elem=&user_date=2.75";
  const struct {
    std::wstring location, url;
  } cases[] = {
      {L"http://mirror.example/x.db", L"http://mirror.example/x.db"},
      {L"https://mirror.example/x.db", L"https://mirror.example/x.db"},
      {L"/other/update41.php?hop=1", L"http://update.velmora.example/other/update41.php?hop=1"},
      {L"update41.php?hop=1", L"http://update.velmora.example/dir/update41.php?hop=1"},
      {L"//mirror.example/y", L"http://mirror.example/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveRedirect(from, c.location), c.url) << c.location;
  EXPECT_EQ(ResolveRedirect(L"http://h", L"a"), L"http://h/a");
  EXPECT_EQ(ResolveRedirect(L"http://h?q", L"/a"), L"http://h/a");
}

// The scheme check ignores letter case. A bare name and an http URL without a host are refused
// like other schemes.
TEST(RedirectFault, FollowsOnlyHttp) {
  EXPECT_EQ(RedirectFault(L"http://mirror.example/x.db"), std::nullopt);
  EXPECT_EQ(RedirectFault(L"HTTP://mirror.example/x.db"), std::nullopt);
  for (const wchar_t* url : {L"https://mirror.example/x.db", L"ftp://mirror.example/x.db", L"file://C:/x.db",
                             L"x.db", L"http://"}) {
    EXPECT_TRUE(RedirectFault(url).has_value()) << url;
  }
}

// The list also holds codes the function has no own text for, such as 12345 and 0. The two codes
// compared on the last line must share one text.
TEST(InternetErrorFallback, GivesAReasonForEveryCode) {
  for (uint32_t code : {10060u, 10061u, 10054u, 12002u, 12007u, 12029u, 12030u, 12031u, 12152u, 12345u, 0u}) {
    EXPECT_FALSE(InternetErrorFallback(code).empty()) << code;
  }
  EXPECT_EQ(InternetErrorFallback(10060), InternetErrorFallback(12002));
}

// Decoding is strict UTF-8. NUL, a byte never valid in UTF-8, a cut sequence, an overlong form, an
// encoded surrogate and a stray continuation byte are all refused. The bytes 0xc3 0xa4 decode to
// U+00E4.
TEST(DecodeListBody, TakesUtf8TextAndRefusesBinary) {
  const std::vector<uint8_t> ascii = {'a', '|', 'b'};
  EXPECT_EQ(DecodeListBody(ascii), L"a|b");
  const std::vector<uint8_t> umlaut = {'d', 0xc3, 0xa4, '.', 'd', 'b'};
  EXPECT_EQ(DecodeListBody(umlaut), L"d\u00e4.db");
  for (const std::vector<uint8_t>& bad : std::vector<std::vector<uint8_t>>{
           {'a', 0, 'b'}, {0xff}, {0xc3}, {0xc0, 0x80}, {0xed, 0xa0, 0x80}, {0x80, 'a'}}) {
    EXPECT_FALSE(DecodeListBody(bad).has_value());
  }
}

// A byte-order mark and leading whitespace are skipped before the doctype is spotted. The content
// type is matched without case and with its parameters ignored.
TEST(LooksLikeHtml, SpotsAPortalPage) {
  const std::string page = "\xef\xbb\xbf \r\n<!DOCTYPE html><html>";
  EXPECT_TRUE(LooksLikeHtml(std::vector<uint8_t>(page.begin(), page.end())));
  const std::string list = "a|b|";
  EXPECT_FALSE(LooksLikeHtml(std::vector<uint8_t>(list.begin(), list.end())));
  EXPECT_TRUE(IsHtmlContentType(L"Text/HTML; charset=utf-8"));
  EXPECT_FALSE(IsHtmlContentType(L"application/octet-stream"));
}

// Hostile list bodies: whatever the server sends, an accepted list names only
// plain files inside the data folder, and splitting loses no character.
TEST(ListBody, NoAcceptedEntryLeavesTheDataFolder) {
  // The fixed seed makes all 20000 rounds repeat identically on every run. The alphabet mixes
  // separators, wildcards, control bytes, bytes invalid as UTF-8 and letters of device names.
  std::mt19937 random(20261212);
  static constexpr char kBytes[] = "ab.|\\/:<>?*\" \t\r\n\x01\x7f\xc3\xa4\xff";
  const std::string alphabet = std::string(kBytes, sizeof(kBytes) - 1) + "CONnulLPT1";
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> body(random() % 24);
    for (auto& b : body) b = static_cast<uint8_t>(alphabet[random() % alphabet.size()]);
    const std::optional<std::wstring> text = DecodeListBody(body);
    if (!text || text->empty()) continue;
    const Entries entries = SplitFileList(*text);
    std::wstring joined;
    for (const auto& e : entries) joined += e + L"|";
    // Splitting drops at most one trailing bar, so rejoining with bars gives the text back either
    // with one extra bar or unchanged.
    EXPECT_TRUE(joined == *text + L"|" || joined == *text) << "split lost characters";
    if (FileListFault(entries)) continue;
    ++accepted;
    for (const auto& e : entries) {
      EXPECT_FALSE(e.empty());
      EXPECT_EQ(e.find_first_of(L"\\/:|"), std::wstring::npos);
      EXPECT_NE(e, L"..");
      EXPECT_NE(e.back(), L'.');
      EXPECT_EQ(ResolveEntryUrl(L"http://h/d/update41.php?elem=", e), L"http://h/d/" + e);
    }
  }
  // At least one accepted list shows the checks above were not left empty.
  EXPECT_GT(accepted, 0);
}

// The bar follows the whole run: each entry's end is its share of the bar,
// so a finished first file of two shows half, never the end.
TEST(RunProgress, TheWholeRunFillsTheBarOnce) {
  // The list takes 20, and the rest is split evenly between entries. With two entries, the first
  // ends at 510, so each entry gets 490, and the second ends at 20 + 980, which is
  // kRunProgressMax. An entry's signature starts where the entry before it ended.
  EXPECT_EQ(RunProgress(std::nullopt, 0, false, 0, 100), 0);
  EXPECT_EQ(RunProgress(std::nullopt, 0, false, 100, 100), 20);
  EXPECT_EQ(RunProgress(0, 2, true, 0, 128), 20);
  EXPECT_EQ(RunProgress(0, 2, false, 1000, 1000), 510);
  EXPECT_EQ(RunProgress(1, 2, true, 0, 128), 510);
  EXPECT_EQ(RunProgress(1, 2, false, 1000, 1000), kRunProgressMax);
  EXPECT_EQ(RunProgress(0, 1, false, 1000, 1000), kRunProgressMax);
  // Never past the end, whatever a server sent beyond what it announced.
  EXPECT_EQ(RunProgress(0, 1, false, 5000, 1000), kRunProgressMax);
  // An entry index past the count is held at the end, just as more bytes than announced are.
  EXPECT_EQ(RunProgress(7, 2, false, 1000, 1000), kRunProgressMax);
  // Across three entries, each signature before its file and each step of 10 bytes, the position
  // must never fall back.
  int32_t before = 0;
  for (std::size_t entry = 0; entry < 3; ++entry)
    for (const bool signature : {true, false})
      for (uint64_t done = 0; done <= 100; done += 10) {
        const int32_t at = RunProgress(entry, 3, signature, done, 100);
        EXPECT_GE(at, before);
        before = at;
      }
}

}  // namespace
}  // namespace velm
