/*
 * Checks how one framed message from the service becomes calls on a view target: the first field
 * picks the handler, and later fields carry the action code, the program path and the threat
 * texts. test::FakeTarget records each view call as text and each log line. Its expected list
 * holds each program path named, with the number of calls made before it was named. Message builds
 * well-formed frames with EncodeField, while some tests build broken frames by hand. Permission
 * requests (TRANSFER_ALERT) and malware reports (TRANSFER_RED_ALERT) fill their window in a fixed
 * order that ends in uncheck and show, and SET_CONFIG only configures.
 */
#include "client/core/ServiceDispatch.h"

#include <gtest/gtest.h>

#include "client/core/MessageFraming.h"
#include "tests/dispatch/FakeTarget.h"

namespace velm {
namespace {

using Calls = std::vector<std::string>;

// Concatenates one encoded field per argument in the order given, so an empty list gives the empty
// string.
std::u16string Message(std::initializer_list<std::u16string_view> fields) {
  std::u16string text;
  for (auto f : fields) text += EncodeField(f);
  return text;
}

// The description index is the action code divided by 32, for codes 0 to 255: 200 / 32 gives 6
// (remainder 8), 95 gives 2 and 96 gives 3. Codes past 255, negative or overflowing values,
// non-numbers and embedded blanks give no index, while a leading plus is accepted. A message with
// no code field falls back to index 6.
TEST(DescriptionIndex, ByActionCodeOver32) {
  struct Case {
    const char16_t* code;
    std::optional<size_t> index;
  } cases[] = {{u"64", 2},
               {u"95", 2},
               {u"96", 3},
               {u"0", 0},
               {u"63", 1},
               {u"255", 7},
               {u"200", 6},
               {u"256", std::nullopt},
               {u"-1", std::nullopt},
               {u"x", std::nullopt},
               {u"1 2", std::nullopt},
               {u"+64", 2},
               {u"99999999999", std::nullopt},
               {u"-2147483648", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(DescriptionIndex({u"TRANSFER_ALERT", c.code}), c.index) << test::FakeTarget::N(c.code);
  EXPECT_EQ(DescriptionIndex({u"TRANSFER_ALERT"}), 6u);
}

TEST(GetServerResponse, PermissionRequestWithVersionBlock) {
  test::FakeTarget t;
  t.identities[u"C:\\Tools\\app.exe"] = {u"App Deluxe", u"App Works"};
  // The identity found for the path supplies the title and publisher, and code 200 selects the
  // description at index 6. The path is logged after the word, and the last log line comes just
  // before show.
  GetServerResponse(Message({u"TRANSFER_ALERT", u"200", u"C:\\Tools\\app.exe"}), t.Targets());
  EXPECT_EQ(t.calls, (Calls{"desc=This program is going to make a system-critical change:",
                            "file=C:\\Tools\\app.exe", "icon=C:\\Tools\\app.exe", "title=App Deluxe",
                            "publisher=App Works", "verify=C:\\Tools\\app.exe", "uncheck", "show"}));
  EXPECT_EQ(t.logs, (std::vector<std::u16string>{u"Got TRANSFER_ALERT", u"FileName = C:\\Tools\\app.exe",
                                                 u"before show alert"}));
}

// The program is named before any view call, so reading it can overlap the
// filling of the window; a message without a path names none.
TEST(GetServerResponse, TheProgramIsNamedBeforeTheWindowIsFilled) {
  using Expected = std::vector<std::pair<std::string, size_t>>;
  test::FakeTarget t;
  GetServerResponse(Message({u"TRANSFER_ALERT", u"64", u"C:\\a.exe"}), t.Targets());
  const size_t firstMessageCalls = t.calls.size();
  GetServerResponse(Message({u"TRANSFER_RED_ALERT", u"C:\\b.exe", u"Worm"}), t.Targets());
  // Each entry pairs a path with t.calls.size() at the moment it was named: 0 for the first
  // message, and the first message's full call count for the second.
  EXPECT_EQ(t.expected, (Expected{{"C:\\a.exe", 0}, {"C:\\b.exe", firstMessageCalls}}));

  test::FakeTarget bare;
  GetServerResponse(Message({u"TRANSFER_ALERT", u"64"}), bare.Targets());
  GetServerResponse(Message({u"TRANSFER_RED_ALERT"}), bare.Targets());
  EXPECT_TRUE(bare.expected.empty());
}

TEST(GetServerResponse, PermissionRequestFallbacks) {
  test::FakeTarget t;
  t.iconThrows = true;  // a failing icon changes nothing else
  // Code 256 has no description index, so no desc call is made at all. With no version block the
  // title falls back to the file name after the last backslash, and the publisher falls back to a
  // fixed text.
  GetServerResponse(Message({u"TRANSFER_ALERT", u"256", u"C:\\Tools\\plain.exe"}), t.Targets());
  EXPECT_EQ(t.calls,
            (Calls{"file=C:\\Tools\\plain.exe", "icon=C:\\Tools\\plain.exe", "title=plain.exe",
                   "publisher=Unidentified publisher", "verify=C:\\Tools\\plain.exe", "uncheck", "show"}));

  test::FakeTarget bare;
  // With no code the index-6 description is still shown. An empty path still produces file, title
  // and verify calls, but no icon call.
  GetServerResponse(Message({u"TRANSFER_ALERT"}), bare.Targets());
  EXPECT_EQ(bare.calls, (Calls{"desc=This program is going to make a system-critical change:", "file=",
                               "title=", "publisher=Unidentified publisher", "verify=", "uncheck", "show"}));
}

TEST(GetServerResponse, DescriptionTextsAreExact) {
  test::FakeTarget t;
  // Codes 128 and 160 select indexes 4 and 5. The first message makes eight calls, so calls[8] is
  // the second message's desc.
  GetServerResponse(Message({u"TRANSFER_ALERT", u"128", u"x"}), t.Targets());
  GetServerResponse(Message({u"TRANSFER_ALERT", u"160", u"x"}), t.Targets());
  EXPECT_EQ(AlertDescriptions[4],
            u"This program is going to make a change to the registry key that doesn\u2019t belong to it:");
  // The recorded call shows '?' for U+2019, as the icon and verify calls do for the characters
  // they get unchanged, so the description reaches the view as stored.
  EXPECT_EQ(t.calls[0],
            "desc=This program is going to make a change to the registry key that "
            "doesn?t belong to it:");
  EXPECT_EQ(t.calls[8], "desc=This program is going to run or terminate a driver:");
  EXPECT_EQ(AlertDescriptions[7],
            u"The program's executable has changed from the time of its previous launch");
}

TEST(GetServerResponse, MalwareReportWithAndWithoutFields) {
  test::FakeTarget t;
  t.identities[u"C:\\bad.exe"] = {u"Bad", u""};
  // The empty publisher stays empty: unlike the permission request, the report uses no fallback
  // publisher text.
  GetServerResponse(Message({u"TRANSFER_RED_ALERT", u"C:\\bad.exe", u"Trojan.X", u"High"}), t.Targets());
  EXPECT_EQ(t.calls,
            (Calls{"red.file=C:\\bad.exe", "red.icon=C:\\bad.exe", "red.name=Trojan.X", "red.type=High",
                   "red.title=Bad", "red.publisher=", "red.verify=C:\\bad.exe", "red.uncheck", "red.show"}));
  EXPECT_EQ(t.logs.size(), 5u);

  test::FakeTarget bare;
  // Missing fields become empty texts. Only the icon call is dropped for the empty path.
  GetServerResponse(Message({u"TRANSFER_RED_ALERT"}), bare.Targets());
  EXPECT_EQ(bare.calls, (Calls{"red.file=", "red.name=", "red.type=", "red.title=", "red.publisher=",
                               "red.verify=", "red.uncheck", "red.show"}));
}

// Texts from the service and from the program's file reach the windows with
// nothing hidden; the log, the icon lookup and the signature check get them as
// they came.
TEST(GetServerResponse, DisguisedNamesShowPlainly) {
  test::FakeTarget t;
  const std::u16string path = u"C:\\in\u202Etxt.exe";
  t.identities[path] = {u"Tool\u200B", u"Big\u2066 Corp"};
  // Invisible and direction-changing characters in the path, title and publisher are shown in the
  // window as <U+XXXX> markers. The icon and verify calls get the raw path, recorded with '?' for
  // its non-ASCII character.
  GetServerResponse(Message({u"TRANSFER_ALERT", u"200", path}), t.Targets());
  EXPECT_EQ(t.calls, (Calls{"desc=This program is going to make a system-critical change:",
                            "file=C:\\in<U+202E>txt.exe", "icon=C:\\in?txt.exe", "title=Tool<U+200B>",
                            "publisher=Big<U+2066> Corp", "verify=C:\\in?txt.exe", "uncheck", "show"}));
  EXPECT_EQ(t.logs[1], u"FileName = " + path);

  test::FakeTarget plain;  // no version block: the title is the file name, shown plainly
  const std::u16string padded = u"C:\\notepad.exe" + std::u16string(150, u' ') + u"x.scr";
  GetServerResponse(Message({u"TRANSFER_ALERT", u"200", padded}), plain.Targets());
  // The run of 150 blanks is replaced by a counted marker, in the file text and in the title taken
  // from it.
  EXPECT_EQ(plain.calls[1], "file=C:\\notepad.exe <150 blanks> x.scr");
  EXPECT_EQ(plain.calls[3], "title=notepad.exe <150 blanks> x.scr");

  test::FakeTarget red;
  GetServerResponse(Message({u"TRANSFER_RED_ALERT", u"C:\\a\u2067.exe", u"Evil\u202E.Name", u"\u200FHigh"}),
                    red.Targets());
  EXPECT_EQ(red.calls[0], "red.file=C:\\a<U+2067>.exe");
  EXPECT_EQ(red.calls[2], "red.name=Evil<U+202E>.Name");
  EXPECT_EQ(red.calls[3], "red.type=<U+200F>High");
}

// A path cut short by the block's end names another file: it is marked as
// cut, and no signature vouches for it.
TEST(GetServerResponse, CutPathIsMarkedAndNotVerified) {
  test::FakeTarget t;
  // The path field is appended by hand, and the length it announces runs past the end of the text.
  const std::u16string text = EncodeField(u"TRANSFER_ALERT") + EncodeField(u"200") + u"220C:\\long\\pa";
  GetServerResponse(text, t.Targets());
  EXPECT_EQ(t.calls[1], "file=C:\\long\\pa <cut short>");
  EXPECT_EQ(t.calls[3], "title=pa <cut short>");
  // verify is called with an empty path instead of the cut one.
  EXPECT_EQ(t.calls[5], "verify=");

  test::FakeTarget red;
  GetServerResponse(EncodeField(u"TRANSFER_RED_ALERT") + EncodeField(u"C:\\bad.exe") + u"250Trojan",
                    red.Targets());
  EXPECT_EQ(red.calls[2], "red.name=Trojan <cut short>");
  // Only the cut name is marked, and the complete path before it is still verified.
  EXPECT_EQ(red.calls[6], "red.verify=C:\\bad.exe");
}

TEST(GetServerResponse, ConfigurationAndIgnoredWords) {
  test::FakeTarget t;
  // Repeated SET_CONFIG messages are each handled, with one configure call and one log line
  // apiece.
  GetServerResponse(Message({u"SET_CONFIG"}), t.Targets());
  GetServerResponse(Message({u"SET_CONFIG"}), t.Targets());
  EXPECT_EQ(t.calls, (Calls{"configure", "configure"}));
  EXPECT_EQ(t.logs, (std::vector<std::u16string>{u"Got SET_CONFIG msg", u"Got SET_CONFIG msg"}));

  test::FakeTarget ignored;
  // Word matching is exact and case-sensitive. Text that does not frame as fields, including the
  // empty string, is dropped without any call or log line.
  for (auto text : {Message({u"set_config"}), Message({u"TRANSFER_ALERTS", u"64"}), Message({u"ALLOW_IT"}),
                    std::u16string(u"garbage"), std::u16string(), std::u16string(u"2 9SET_CONFIG"),
                    std::u16string(u"0SET_CONFIG")})
    GetServerResponse(text, ignored.Targets());
  EXPECT_TRUE(ignored.calls.empty());
  EXPECT_TRUE(ignored.logs.empty());
}

}  // namespace
}  // namespace velm
