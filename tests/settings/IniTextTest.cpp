/*
 * Tests the INI reader and writer on bytes decoded through the Windows-1252 codec, or on UTF-16
 * with a byte order mark. Reading trims names and values, drops comments, blank lines and lines
 * before any section, and stops at the first NUL. Writing puts CRLF after every line and an empty
 * line after every section. Names match case-insensitively, and the first duplicate both answers
 * and is replaced. Set and AppendSection refuse names and values that would not read back, and
 * leave the file unchanged when they do.
 */
#include <gtest/gtest.h>

#include "client/settings/IniText.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

// Copies the encoded bytes into a std::string so the expected files can be written as literals.
std::string Serialized(const IniFile& ini) {
  const std::vector<uint8_t> bytes = ini.Serialize(Cp1252Codec());
  return {bytes.begin(), bytes.end()};
}

IniFile Parsed(std::string_view text) { return IniFile::Parse(test::Bytes(text), Cp1252Codec()); }

// Comments and blank lines vanish on reading, while a line with no "=" is kept and written back.
// The orphan before the first section is dropped entirely.
TEST(IniText, ReadsByTheTrimmingAndSkippingRules) {
  const IniFile ini = Parsed(
      "orphan=dropped\r\n"
      "  [ Common ]  \r\n"
      "; a comment\r\n"
      "\t Alerts \t=\t 0 \t\r\n"
      "\r\n"
      "NoEquals here\r\n"
      "Empty=\r\n"
      "Path=C:\\a=b.exe\n"  // the first "=" splits; LF alone ends a line
      "[Trusted]\r"         // CR alone too
      "Count=1");           // last line without an end
  ASSERT_EQ(ini.Sections().size(), 2u);
  EXPECT_EQ(ini.Sections()[0].name, L"Common");
  EXPECT_EQ(*ini.Find(L"Common", L"Alerts"), L"0");
  EXPECT_EQ(*ini.Find(L"Common", L"Empty"), L"");
  EXPECT_EQ(*ini.Find(L"Common", L"Path"), L"C:\\a=b.exe");
  EXPECT_EQ(*ini.Find(L"Trusted", L"Count"), L"1");
  EXPECT_EQ(ini.Find(L"Common", L"orphan"), nullptr);
  EXPECT_EQ(ini.Find(L"Common", L"NoEquals here"), nullptr);  // kept, but never a key
  // The whitespace around "[ Common ]" and " Alerts = 0 " is gone, and every line end becomes
  // CRLF.
  EXPECT_EQ(Serialized(ini),
            "[Common]\r\nAlerts=0\r\nNoEquals here\r\nEmpty=\r\nPath=C:\\a=b.exe\r\n\r\n"
            "[Trusted]\r\nCount=1\r\n\r\n");
}

// An empty file serializes to an empty string. Sections appear in the order of their first Set.
TEST(IniText, WritesSectionKeysAndEmptyLineWithCrLf) {
  IniFile ini;
  EXPECT_EQ(Serialized(ini), "");
  ini.Set(L"Common", L"Alerts", L"1");
  ini.Set(L"Trusted", L"Count", L"0");
  ini.Set(L"common", L"RedAlerts", L"0");  // same section, appended to it
  ini.Set(L"COMMON", L"ALERTS", L"0");     // same key, replaced in place
  EXPECT_EQ(Serialized(ini), "[Common]\r\nAlerts=0\r\nRedAlerts=0\r\n\r\n[Trusted]\r\nCount=0\r\n\r\n");
}

TEST(IniText, NamesMatchWithoutRegardToCase) {
  // In Windows-1252 the bytes 0xC4 and 0xD6 read as "Ä" and "Ö", so the case-blind match must go
  // beyond ASCII.
  const IniFile ini = Parsed("[Common]\r\nItemsAtDB=5\r\n[\xC4rger]\r\n\xD6l=1\r\n");
  EXPECT_EQ(*ini.Find(L"common", L"itemsatdb"), L"5");
  EXPECT_EQ(*ini.Find(L"COMMON", L"ITEMSATDB"), L"5");
  EXPECT_EQ(*ini.Find(L"\u00e4RGER", L"\u00f6L"), L"1");
  EXPECT_EQ(ini.Find(L"Commons", L"ItemsAtDB"), nullptr);
}

// "[A]" and "[a]" stay two sections. Find and Set both stop at the first matching line of the
// first matching section.
TEST(IniText, FirstOfDuplicatesAnswersAndIsTheOneReplaced) {
  IniFile ini = Parsed("[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\n");
  EXPECT_EQ(*ini.Find(L"A", L"K"), L"1");
  ini.Set(L"a", L"k", L"9");
  EXPECT_EQ(Serialized(ini), "[A]\r\nk=9\r\nk=2\r\n\r\n[a]\r\nk=3\r\n\r\n");
  EXPECT_TRUE(ini.EraseSection(L"A"));  // every section of the name goes
  EXPECT_EQ(Serialized(ini), "");
  EXPECT_FALSE(ini.EraseSection(L"A"));
}

TEST(IniText, TextEndsAtTheFirstNul) {
  // The explicit length keeps the bytes after the NUL in the view; a plain literal would end there
  // and the test would prove nothing. 20 of the 21 characters are passed, cutting only the final
  // "\n".
  const IniFile ini = Parsed(std::string_view("[A]\r\nk=1\r\n\0[B]\r\nj=2\r\n", 20));
  EXPECT_EQ(ini.Sections().size(), 1u);
}

// FF FE marks little-endian and FE FF big-endian. The emoji is a surrogate pair, which must
// survive the round trip.
TEST(IniText, Utf16WithMarkReadsAndWritesBackInItsOwnByteOrder) {
  for (bool bigEndian : {false, true}) {
    std::vector<uint8_t> plain =
        bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    EncodeUtf16(L"[Common]\r\nName=\u0416\u4e2d\U0001F600\r\n", bigEndian, plain);
    IniFile ini = IniFile::Parse(plain, Cp1252Codec());
    EXPECT_EQ(ini.Encoding(), bigEndian ? IniEncoding::Utf16BE : IniEncoding::Utf16LE);
    EXPECT_EQ(*ini.Find(L"Common", L"Name"), L"\u0416\u4e2d\U0001F600");
    ini.Set(L"Common", L"Alerts", L"0");
    std::vector<uint8_t> expected =
        bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    EncodeUtf16(L"[Common]\r\nName=\u0416\u4e2d\U0001F600\r\nAlerts=0\r\n\r\n", bigEndian, expected);
    // The file keeps its UTF-16 form and byte order, even though Serialize is handed the
    // Windows-1252 codec.
    EXPECT_EQ(ini.Serialize(Cp1252Codec()), expected);
  }
}

TEST(IniText, AnsiTextTurnsWhatTheCodePageLacksIntoQuestionMarks) {
  IniFile ini;
  ini.Set(L"Trusted", L"F0", L"c:\\\u20ac\u00e9\u0416\u4e2d\U0001F600.exe");
  // "€" and "é" exist in Windows-1252 as 0x80 and 0xE9. "Ж", "中" and the emoji become one "?"
  // each; the surrogate pair gives a single "?", not two.
  EXPECT_EQ(Serialized(ini), "[Trusted]\r\nF0=c:\\\x80\xe9???.exe\r\n\r\n");
  // The substitution is lossy: the question marks are what reads back.
  EXPECT_EQ(*Parsed(Serialized(ini)).Find(L"Trusted", L"F0"), L"c:\\\u20ac\u00e9???.exe");
}

TEST(IniText, NamesThatWouldNotReadBackAreRefused) {
  struct Case {
    std::wstring section, key, value;
  } refused[] = {
      {L"Common", L";x", L"1"},   // a comment line
      {L"Common", L"[k", L"v]"},  // "[k=v]" is a section line
      {L"Common", L"[k", L"1"},
      {L"Common", L"k]", L"1"},
      {L"Common", L"a=b", L"1"},
      {L"Common", L"", L"1"},
      {L"Common", L" k", L"1"},  // trimmed on reading
      {L"Common", L"k\t", L"1"},
      {L"Common", L"k\r\nx", L"1"},
      {L" Common", L"k", L"1"},
      {L"Com\nmon", L"k", L"1"},
      {L"Common", L"k", L"1\r\n[Trusted]"},
      {L"Common", L"k", std::wstring(L"1\0x", 3)},
  };
  // Each refused Set must throw before anything is added, so not even the section is created.
  for (const auto& c : refused) {
    IniFile ini;
    EXPECT_THROW(ini.Set(c.section, c.key, c.value), std::invalid_argument);
    EXPECT_TRUE(ini.Sections().empty());
  }
  // What is written without a complaint reads back as written.
  IniFile ini;
  // Accepted on the other side: a key with an inner space or ";", a non-ASCII key, a value holding
  // ";[]=", and a section name containing "]".
  for (const wchar_t* key : {L"F0", L"Count", L"a b", L"x;y", L"\u00C4rger"})
    ini.Set(L"Common", key, L"v;[x]=y");
  ini.Set(L"a]b", L"k", L"1");
  const IniFile back = IniFile::ParseText(ini.Text());
  for (const wchar_t* key : {L"F0", L"Count", L"a b", L"x;y", L"\u00C4rger"}) {
    // key[0] is printed as a number because wchar_t does not stream into the failure message.
    ASSERT_NE(back.Find(L"Common", key), nullptr) << static_cast<int>(key[0]);
    EXPECT_EQ(*back.Find(L"Common", key), L"v;[x]=y");
  }
  EXPECT_NE(back.Find(L"a]b", L"k"), nullptr);
}

// AppendSection must give the same text and the same lookups as calling Set once per line.
TEST(IniText, AppendedSectionReadsAsTheSameKeysSetOneByOne) {
  IniFile bySet = IniFile::ParseText(L"[Common]\r\nAlerts=1\r\n");
  IniFile appended = bySet;
  const std::vector<IniLine> lines = {
      {L"Count", L"2"}, {L"F0", L"c:\\a b\\x.exe"}, {L"FC0", L"-5"}, {L"F1", L""}};
  for (const IniLine& line : lines) bySet.Set(L"Trusted", line.name, line.value);
  appended.AppendSection(L"Trusted", lines);
  EXPECT_EQ(appended.Text(), bySet.Text());
  ASSERT_NE(appended.Find(L"trusted", L"fc0"), nullptr);
  EXPECT_EQ(*appended.Find(L"trusted", L"fc0"), L"-5");
  appended.Set(L"Trusted", L"F1", L"later");  // the index is in step
  // lines[3] is "F1", the fourth line appended.
  EXPECT_EQ(appended.FindSection(L"Trusted")->lines[3].value, L"later");

  // Refused whole, the file unchanged: an existing section, a repeated key, a line break.
  const std::wstring before = appended.Text();
  EXPECT_THROW(appended.AppendSection(L"TRUSTED", {{L"a", L"1"}}), std::invalid_argument);
  EXPECT_THROW(appended.AppendSection(L"New", {{L"a", L"1"}, {L"A", L"2"}}), std::invalid_argument);
  EXPECT_THROW(appended.AppendSection(L"New", {{L"a", L"1\r\n[x]"}}), std::invalid_argument);
  // A key starting with ";" would read back as a comment.
  EXPECT_THROW(appended.AppendSection(L"New", {{L";a", L"1"}}), std::invalid_argument);
  EXPECT_EQ(appended.Text(), before);
  EXPECT_EQ(appended.FindSection(L"New"), nullptr);
}

}  // namespace
}  // namespace velm
