// The stand-in's command language and block description, natively.
#include "testbed/service/StandInCommands.h"

#include <gtest/gtest.h>

#include "client/core/MessageFraming.h"

namespace velm::standin {
namespace {

// Words flattens a parsed command into the verb followed by its arguments, so each test compares
// one vector. A parse failure becomes a single element, the error text between angle brackets,
// e.g. "<bad escape>".
std::vector<std::u16string> Words(std::u16string_view line) {
  std::string error;
  const auto command = ParseCommand(line, error);
  if (!command) {
    std::u16string reason(error.begin(), error.end());
    reason.insert(reason.begin(), u'<');
    reason.push_back(u'>');
    return {reason};
  }
  std::vector<std::u16string> words;
  // A comment or blank line parses with an empty verb, so it contributes no word and compares
  // equal to an empty list.
  if (!command->verb.empty()) words.emplace_back(command->verb.begin(), command->verb.end());
  words.insert(words.end(), command->args.begin(), command->args.end());
  return words;
}

TEST(StandInCommands, SplitsWordsWithQuotesAndEscapes) {
  using W = std::vector<std::u16string>;
  EXPECT_EQ(Words(u"send 0 TRANSFER_ALERT 200"), (W{u"send", u"0", u"TRANSFER_ALERT", u"200"}));
  EXPECT_EQ(Words(u"  send-text\t1  \"a b\" "), (W{u"send-text", u"1", u"a b"}));
  EXPECT_EQ(Words(u"x \"C:\\\\dir\\\\a.exe\" \"q\\\"\" \"\\u00e9\\0\""),
            (W{u"x", u"C:\\dir\\a.exe", u"q\"", std::u16string(u"\u00e9\0", 2)}));
  EXPECT_EQ(Words(u"x \"\""), (W{u"x", u""}));
  EXPECT_EQ(Words(u"# a comment"), W{});
  EXPECT_EQ(Words(u""), W{});
  EXPECT_EQ(Words(u"x \"open"), W{u"<unterminated quote>"});
  EXPECT_EQ(Words(u"x \"\\q\""), W{u"<bad escape>"});
  EXPECT_EQ(Words(u"x \"\\u12\""), W{u"<bad escape>"});
}

// Verb and arguments passed to ParseSend, the payload size expected, and the text BlockText reads
// back from it.
struct SendCase {
  const char* verb;
  std::vector<std::u16string> args;
  size_t size;
  std::u16string text;  // what the client would read from the payload
};

// "send" frames each word: TRANSFER_ALERT becomes 2, 14, then the word, and 200 becomes 1, 3, 200.
// "send-text" writes its text unframed. bytes=N fixes the payload size: "AB" in 3 bytes reads back
// as "A", as does hex 410042. With bytes=4096 and a first byte of 00, or with bytes=0, the text is
// empty.
TEST(StandInCommands, BuildsPayloads) {
  const std::vector<SendCase> cases = {
      {"send", {u"0", u"TRANSFER_ALERT", u"200"}, 4096, u"214TRANSFER_ALERT13200"},
      {"send", {u"all", u"bytes=100", u"SET_CONFIG"}, 100, u"210SET_CONFIG"},
      {"send-text", {u"1", u"214TRANSFER_ALERT1x"}, 4096, u"214TRANSFER_ALERT1x"},
      {"send-text", {u"1", u"bytes=3", u"AB"}, 3, u"A"},
      {"send-hex", {u"2", u"410042"}, 3, u"A"},
      {"send-hex", {u"2", u"bytes=4096", u"00"}, 4096, u""},
      {"send-hex", {u"2", u"bytes=0", u"41"}, 0, u""},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto request = ParseSend(c.verb, c.args, error);
    ASSERT_TRUE(request) << c.verb << " " << error;
    // The slot is the first argument as given, including a word such as "all".
    EXPECT_EQ(request->slot, c.args.front());
    EXPECT_EQ(request->payload.size(), c.size) << c.verb;
    EXPECT_EQ(BlockText(request->payload, request->payload.size()), c.text) << c.verb;
  }
}

// Refused inputs: no arguments, odd-length hex "abc", non-hex "zz", two text words for send-text,
// and bytes=-1 or bytes=70000. Each one must also leave a non-empty error.
TEST(StandInCommands, RefusesBadSends) {
  const std::vector<std::pair<const char*, std::vector<std::u16string>>> cases = {
      {"send", {}},
      {"send-hex", {u"0", u"abc"}},
      {"send-hex", {u"0", u"zz"}},
      {"send-text", {u"0", u"a", u"b"}},
      {"send", {u"0", u"bytes=-1", u"A"}},
      {"send", {u"0", u"bytes=70000", u"A"}},
  };
  for (const auto& [verb, args] : cases) {
    std::string error;
    EXPECT_FALSE(ParseSend(verb, args, error)) << verb;
    EXPECT_FALSE(error.empty()) << verb;
  }
}

TEST(StandInCommands, DescribesBlocks) {
  const auto block = OutgoingBlock(u"ALLOW_IT");
  EXPECT_EQ(DescribeBlock(block), "bytes=4096 tail=zero text=\"ALLOW_IT\"");
  auto dirty = block;
  dirty[4000] = std::byte{1};
  EXPECT_EQ(DescribeBlock(dirty), "bytes=4096 tail=data text=\"ALLOW_IT\"");
  const std::vector<std::byte> odd = {std::byte{'A'}, std::byte{0}, std::byte{'B'}};
  EXPECT_EQ(DescribeBlock(odd), "bytes=3 tail=none text=\"A\"");
  EXPECT_EQ(EscapeText(u"a\"b\\c\u00e9\n"), "a\\\"b\\\\c\\u00E9\\u000A");
  EXPECT_EQ(HexString(odd), "410042");
}

}  // namespace
}  // namespace velm::standin
