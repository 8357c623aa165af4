/*
 * Tables which paths IsPlainFilePath accepts for a lookup. Only absolute paths on a drive letter
 * or a server share pass. It refuses device namespaces, pipe, mailslot and IPC$ shares however
 * their names are padded, a reserved device name as the last part, an embedded null, and anything
 * longer than kMaxLookupPath characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/alerts/LookupPath.h"

namespace velm {
namespace {

TEST(IsPlainFilePath, OnlyFilesOnADriveOrShare) {
  // Device names are refused whatever their extension, stream suffix or trailing blank, and also
  // with the superscript digit, while com10 and console are ordinary names.
  struct Case {
    std::wstring path;
    bool plain;
  } cases[] = {
      {L"C:\\Program Files\\Tool\\tool.exe", true},
      {L"d:/tools/tool.exe", true},
      {L"\\\\fileserver\\apps\\tool.exe", true},
      {L"C:\\x\\console.exe", true},  // only whole device names count
      {L"C:\\x\\com10.exe", true},
      {L"", false},
      {L"tool.exe", false},  // relative to the client's own folder
      {L"C:tool.exe", false},
      {L"\\tool.exe", false},
      {L"\\\\.\\pipe\\VelmoraPipe {C00FC341-2F82-4817-80E0-B35DEF5C9E7C}", false},
      {L"\\\\.\\Velmora", false},
      {L"//./pipe/anything", false},
      {L"\\\\?\\C:\\tool.exe", false},
      {L"\\\\?\\GLOBALROOT\\Device\\Velmora", false},
      {L"\\??\\C:\\tool.exe", false},
      {L"\\\\..\\pipe\\x", false},
      {L"\\\\server\\PIPE\\VelmoraPipe", false},
      {L"\\\\127.0.0.1\\pipe\\x", false},
      {L"\\\\server\\mailslot\\x", false},
      // The share as the redirector reads it: trailing dots and blanks dropped, IPC$ refused.
      {L"\\\\127.0.0.1\\IPC$\\x", false},
      {L"\\\\server\\ipc$.\\x", false},
      {L"\\\\localhost\\pipe.\\x", false},
      {L"\\\\localhost\\PIPE . .\\x", false},
      {L"\\\\server\\mailslot \\x", false},
      {L"\\\\server\\...\\x", false},
      {L"\\\\server\\pipes\\x.exe", true},
      {L"\\\\server\\ipc\\x.exe", true},
      {L"\\\\server\\share", false},
      {L"\\\\server", false},
      {L"C:\\x\\CON", false},
      {L"C:\\x\\nul.exe", false},
      {L"C:\\x\\COM1.txt", false},
      {L"C:\\x\\lpt9", false},
      {L"C:\\x\\com\u00B9", false},
      {L"C:\\x\\CONIN$", false},
      {L"C:\\x\\aux .exe", false},
      {L"C:\\x\\prn:stream", false},
      {std::wstring(L"C:\\a\0b.exe", 10), false},
  };
  // A failure reports the path's length, which also tells apart the case that holds an embedded
  // null.
  for (const auto& c : cases) EXPECT_EQ(IsPlainFilePath(c.path), c.plain) << c.path.size();
}

TEST(IsPlainFilePath, LongerThanTheShellTakesIsRefused) {
  const std::wstring head = L"C:\\";
  const std::wstring longest = head + std::wstring(kMaxLookupPath - head.size(), L'a');
  EXPECT_TRUE(IsPlainFilePath(longest));
  EXPECT_FALSE(IsPlainFilePath(longest + L"a"));
  EXPECT_FALSE(IsPlainFilePath(longest + L"\\tool.exe"));
}

}  // namespace
}  // namespace velm
