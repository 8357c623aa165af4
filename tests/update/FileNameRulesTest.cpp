// Names from outside may only be plain file names.
#include <gtest/gtest.h>

#include <string>

#include "FileNameRules.h"

namespace velm {
namespace {

// The cases cover traversal, drive and root paths, slashes, streams, control characters, a NUL,
// device names (with extension, case or trailing space), wildcards and redirection characters.
// They also cover trailing dots or spaces and length: 255 characters pass, 256 fail. Names that
// only begin like a device name, and com0, pass.
TEST(PlainFileName, OnlyPlainNamesPass) {
  const struct {
    std::wstring name;
    bool plain;
  } cases[] = {
      {L"database-new.db", true},
      {L"a", true},
      {L"con-tables.db", true},
      {L"com0", true},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"..\\..\\Users\\me\\evil.exe", false},
      {L"C:\\x", false},
      {L"C:x", false},
      {L"/x", false},
      {L"sub/x", false},
      {L"a:stream", false},
      {L"a\tb", false},
      {L"a\nb", false},
      {std::wstring(L"a\0b", 3), false},
      {L"CON", false},
      {L"con.txt", false},
      {L"Con .db", false},
      {L"nul", false},
      {L"COM1", false},
      {L"lpt9.db", false},
      {L"a?", false},
      {L"a*", false},
      {L"a<b>", false},
      {L"a\"b", false},
      {L"a|b", false},
      {L"trailing.", false},
      {L"trailing ", false},
      {std::wstring(256, L'x'), false},
      {std::wstring(255, L'x'), true},
  };
  // The name is added to the message so a failing case shows which one it was. The NUL case is
  // built with length 3, as a bare literal would end at the NUL.
  for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << "\"" << c.name << "\"";
}

}  // namespace
}  // namespace velm
