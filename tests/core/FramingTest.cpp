// The pipe's wire format, natively: block text, field decoding, outgoing
// blocks, and the hostile inputs a service block may carry.
#include "client/core/MessageFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velm {
namespace {

using Fields = std::vector<std::u16string>;

// Each int is narrowed to one byte by the cast, so tests can spell blocks as small literals such
// as {'A', 0, 'B'}.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// Appends whole copies of the pattern until there are at least count bytes, then resize trims the
// overshoot; for example, {'A', 0} with count 5 gives A, 0, A, 0, A.
std::vector<std::byte> Repeated(std::initializer_list<int> pattern, size_t count) {
  std::vector<std::byte> out;
  while (out.size() < count)
    for (int v : pattern) out.push_back(static_cast<std::byte>(v));
  out.resize(count);
  return out;
}

struct TextCase {
  const char* name;
  std::vector<std::byte> block;
  size_t byteCount;
  std::u16string expected;
};

// BlockText pairs bytes little-endian into units. It reads at most byteCount/2 units and never
// past the block, and stops at the first unit whose two bytes are both zero. So 3 bytes give one
// unit, 5 bytes give two, and a count of 5000 on a 4096-byte block still yields 2048 units.
TEST(BlockText, EndsAtZeroUnitOrAtHalfTheByteCount) {
  const std::vector<TextCase> cases = {
      {"no zero unit in 4096 bytes", Repeated({'A', 0}, 4096), 4096, std::u16string(2048, u'A')},
      {"3-byte read", Bytes({'A', 0, 'B'}), 3, u"A"},
      {"odd count rounds down", Bytes({'A', 0, 'B', 0, 'C'}), 5, u"AB"},
      {"count shorter than the data", Repeated({'A', 0}, 4096), 6, u"AAA"},
      {"zero unit inside", Bytes({'A', 0, 'B', 0, 0, 0, 'C', 0}), 8, u"AB"},
      {"all zeros", Repeated({0}, 4096), 4096, u""},
      {"nothing read", Repeated({'A', 0}, 4096), 0, u""},
      {"count beyond the block", Repeated({'A', 0}, 4096), 5000, std::u16string(2048, u'A')},
      {"garbage bytes", Repeated({0xFF}, 4096), 4096, std::u16string(2048, u'\xFFFF')},
      {"little-endian units", Bytes({0x3A, 0x04, 0x00, 0xD8}), 4, u"\x043A\xD800"},
      {"zero high byte is not a terminator", Bytes({0x00, 0x41, 'B', 0}), 4,
       u"\x4100"
       u"B"},
  };
  // The streamed case name labels which row failed.
  for (const auto& c : cases) EXPECT_EQ(BlockText(c.block, c.byteCount), c.expected) << c.name;
}

struct SplitCase {
  const char* name;
  std::u16string text;
  Fields expected;
};

// A field is one digit giving a width, then that many decimal digits giving a length, then that
// many units of text. Decoding stops at the first bad width or length, at a zero length, or at the
// text's end, and keeps the fields already decoded.
TEST(SplitMessage, DecodesUpToTheFirstFaultOrEmptyField) {
  // This decodes as width 2 and length 14 for the word, width 1 and length 3 for "200", and width
  // 1 and length 8 for the path.
  const std::u16string request =
      u"214TRANSFER_ALERT13200"
      u"18C:\\a.exe";
  // A length larger than what remains does not fail: it takes the rest, as the "huge length" rows
  // show, and yields nothing only when no text is left.
  const std::vector<SplitCase> cases = {
      {"permission request", request, {u"TRANSFER_ALERT", u"200", u"C:\\a.exe"}},
      {"bad second field", u"214TRANSFER_ALERT1x", {u"TRANSFER_ALERT"}},
      {"width 0", u"03abc", {}},
      {"width not a digit", u"x3abc", {}},
      {"width not an ASCII digit",
       u"\x0661"
       u"3abc",
       {}},
      {"length 0 ends decoding",
       u"13abc10"
       u"13def",
       {u"abc"}},
      {"length beyond the rest", u"220TRANSFER_ALERT", {u"TRANSFER_ALERT"}},
      {"huge length gives the rest", u"9999999999AB", {u"AB"}},
      {"huge length with nothing left", u"9999999999", {}},
      {"leading zeros", u"3003abc", {u"abc"}},
      {"minus sign", u"2-5ABCDE", {}},
      {"plus sign", u"2+5ABCDE", {}},
      {"blank in the length", u"2 5ABCDE", {}},
      {"leading blank", u" 15ABCDE", {}},
      {"hexadecimal prefix", u"30x5ABCDE", {}},
      {"length digits cut short", u"13abc312", {u"abc"}},
      {"width at the very end", u"13abc1", {u"abc"}},
      {"text ends at a zero unit",
       std::u16string(u"13abc\0"
                      u"13def",
                      11),
       {u"abc"}},
      {"empty text", u"", {}},
      {"all zeros", std::u16string(2048, u'\0'), {}},
      {"garbage units", std::u16string(2048, u'\xFFFF'), {}},
      {"word only", u"210SET_CONFIG", {u"SET_CONFIG"}},
  };
  // Fields starts empty in each case because SplitMessage appends to the list it is given.
  for (const auto& c : cases) {
    Fields fields;
    SplitMessage(c.text, fields);
    EXPECT_EQ(fields, c.expected) << c.name;
  }
}

// The optional third argument gets one flag per decoded field, set when the field's stated length
// ran past the text's end or into a zero unit.
TEST(SplitMessage, TellsWhichFieldsWereCutShort) {
  struct CutCase {
    const char* name;
    std::u16string text;
    std::vector<bool> cut;
  } cases[] = {
      {"whole request",
       u"214TRANSFER_ALERT13200"
       u"18C:\\a.exe",
       {false, false, false}},
      {"path cut by the block's end",
       u"214TRANSFER_ALERT13200"
       u"18C:\\a",
       {false, false, true}},
      {"path cut by a zero unit",
       std::u16string(u"214TRANSFER_ALERT13200"
                      u"18C:\\a\0.exe",
                      33),
       {false, false, true}},
      {"huge length", u"9999999999AB", {true}},
  };
  for (const auto& c : cases) {
    Fields fields;
    std::vector<bool> cut;
    SplitMessage(c.text, fields, &cut);
    EXPECT_EQ(cut, c.cut) << c.name;
    // The cut flags must line up one-to-one with the decoded fields.
    EXPECT_EQ(cut.size(), fields.size()) << c.name;
  }
}

TEST(SplitMessage, AppendsAndKeepsWhatTheListHeld) {
  Fields fields = {u"kept"};
  // The "abc" field is added after "kept". The trailing "x" is not a digit width, so decoding
  // stops there.
  SplitMessage(u"13abcx", fields);
  EXPECT_EQ(fields, (Fields{u"kept", u"abc"}));
}

struct FieldCase {
  const char* name;
  std::u16string rest;
  bool ok;
  std::u16string field;
  std::u16string restAfter;
};

// On success ReadField fills the field and moves rest past it. On failure the field ends up empty,
// and only successful rows check rest.
TEST(ReadField, TakesOneFieldOffTheFront) {
  const std::vector<FieldCase> cases = {
      {"field then more", u"214TRANSFER_ALERT1x", true, u"TRANSFER_ALERT", u"1x"},
      {"length 0 succeeds empty",
       u"10"
       u"13abc",
       true, u"", u"13abc"},
      {"negative-looking length fails", u"2-1abc", false, u"", u"-1abc"},
      {"empty rest fails", u"", false, u"", u""},
      {"width 0 fails", u"0abc", false, u"", u"abc"},
      {"rest shorter than length", u"15ab", true, u"ab", u""},
  };
  for (const auto& c : cases) {
    std::u16string_view rest = c.rest;
    // The field is seeded with "stale" so each row shows that ReadField overwrites it, even when
    // it fails.
    std::u16string field = u"stale";
    EXPECT_EQ(ReadField(rest, field), c.ok) << c.name;
    EXPECT_EQ(field, c.field) << c.name;
    if (c.ok) {
      EXPECT_EQ(rest, c.restAfter) << c.name;
    }
  }
}

// OutgoingBlock yields 4096 bytes holding the word's UTF-16LE bytes followed by zero padding, so
// BlockText reads back exactly the word.
TEST(OutgoingBlock, IsTheWordThenZeroBytes) {
  const TPipeBlock block = OutgoingBlock(kMsgAllowIt);
  const auto word = Utf16LeBytes(kMsgAllowIt);
  ASSERT_EQ(block.size(), 4096u);
  EXPECT_TRUE(std::equal(word.begin(), word.end(), block.begin()));
  EXPECT_TRUE(
      std::all_of(block.begin() + word.size(), block.end(), [](std::byte b) { return b == std::byte{0}; }));
  EXPECT_EQ(BlockText(block, block.size()), kMsgAllowIt);
}

// Words of 2047 units or more are cut to 2047, so the last unit (bytes 4094 and 4095) stays zero
// as a terminator. A word of 2046 units fits whole.
TEST(OutgoingBlock, CutsLongWordsSoTheZeroUnitFits) {
  for (size_t length : {2046u, 2047u, 2048u, 3000u}) {
    const std::u16string word(length, u'W');
    const TPipeBlock block = OutgoingBlock(word);
    EXPECT_EQ(BlockText(block, block.size()), word.substr(0, 2047)) << length;
    EXPECT_EQ(block[4094], std::byte{0}) << length;
    EXPECT_EQ(block[4095], std::byte{0}) << length;
  }
}

// EncodeField writes the length's digit count, the length, then the text. "200" has length 3,
// written with one digit, giving "13200". The 1500-unit field needs width 4, and the four fields
// must decode back unchanged.
TEST(EncodeField, RoundTripsThroughSplitMessage) {
  EXPECT_EQ(EncodeField(u"TRANSFER_ALERT"), u"214TRANSFER_ALERT");
  EXPECT_EQ(EncodeField(u"200"), u"13200");
  const Fields fields = {u"TRANSFER_RED_ALERT", u"C:\\Program Files\\x y.exe", u"Trojan.Z",
                         std::u16string(1500, u'q')};
  std::u16string text;
  for (const auto& f : fields) text += EncodeField(f);
  Fields decoded;
  SplitMessage(text, decoded);
  EXPECT_EQ(decoded, fields);
}

TEST(LinkErrors, OnlyGoneConnectionsEndTheLinkAndOnlyAbsencesAreQuiet) {
  // Among the codes tried, only these three end the link. The others, including 0, leave it open.
  for (uint32_t code : {109u, 232u, 233u}) EXPECT_TRUE(EndsLink(code)) << code;
  for (uint32_t code : {0u, 2u, 5u, 6u, 231u, 234u, 995u, 997u}) EXPECT_FALSE(EndsLink(code)) << code;
  // Of the open errors tried, only 2 and 132 are treated as quiet.
  for (uint32_t code : {2u, 132u}) EXPECT_TRUE(IsQuietOpenError(code)) << code;
  for (uint32_t code : {3u, 5u, 231u, 109u}) EXPECT_FALSE(IsQuietOpenError(code)) << code;
}

}  // namespace
}  // namespace velm
