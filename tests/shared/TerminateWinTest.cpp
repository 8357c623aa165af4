// The programs' terminate handler: an exception that escapes still names its
// type and what(), and the program aborts; the runtime's name demangler, which
// its own handler would bring, is not linked.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "testbed/support/TestSupport.h"

namespace velm {
namespace {

struct EscapeCase {
  const wchar_t* kind;
  const char* text;
};

TEST(TerminateHandler, NamesTheEscapedExceptionAndAborts) {
  const EscapeCase cases[] = {
      {L"std",
       "terminate called after throwing an instance of 'St13runtime_error'\n"
       "  what():  escaped from a noexcept function\n"},
      {L"int", "terminate called after throwing an instance of 'i'\n"},
      {L"none", "terminate called without an active exception\n"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << std::string(c.kind, c.kind + wcslen(c.kind)));
    DWORD code = 0;
    std::string out = test::RunHelper(L"terminate_probe.exe", c.kind, &code);
    std::erase(out, '\r');  // the runtime's text mode
    EXPECT_EQ(code, 3u) << "abort()";
    // The runtime's abort() may add a line of its own after ours.
    EXPECT_EQ(out.substr(0, std::string(c.text).size()), c.text) << out;
  }
}

TEST(TerminateHandler, TheDemanglerIsNotLinked) {
  const auto bytes = test::ReadFileBytes(test::BinFolder() + L"terminate_probe.exe");
  ASSERT_TRUE(bytes.has_value());
  // One of the demangler's own texts.
  EXPECT_EQ(bytes->find("{default arg#"), std::string::npos);
}

}  // namespace
}  // namespace velm
