#include "shared/AppFolders.h"
#include "shared/ProcessesRoutines.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(NormalizeProcessPath, NativePathsBecomeSystemPaths) {
  const std::wstring sys = L"C:\\windows\\system32\\";
  struct Case {
    const wchar_t* in;
    std::wstring out;
  } cases[] = {
      {L"\\SystemRoot\\System32\\smss.exe", sys + L"smss.exe"},
      {L"\\??\\C:\\Windows\\system32\\csrss.exe", sys + L"csrss.exe"},
      // Any folder after "\??\" is replaced by the system folder.
      {L"\\??\\D:\\Apps\\tool.exe", sys + L"tool.exe"},
      // Exactly 22 characters: not longer than 22, unchanged.
      {L"\\SystemRoot\\System32\\a", L"\\SystemRoot\\System32\\a"},
      {L"\\SystemRoot\\System32\\ab", sys + L"ab"},
      // Letter case of the prefix must match.
      {L"\\systemroot\\system32\\smss.exe", L"\\systemroot\\system32\\smss.exe"},
      // Exactly 4 characters: unchanged.
      {L"\\??\\", L"\\??\\"},
      {L"C:\\Tools\\App.exe", L"C:\\Tools\\App.exe"},
      {L"", L""},
  };
  // The system folder is an argument, so the results do not depend on the machine. Streaming c.in
  // names the failing case.
  for (const auto& c : cases) EXPECT_EQ(NormalizeProcessPath(c.in, sys), c.out) << c.in;
}

TEST(AsciiLower, OnlyLettersAToZChange) {
  EXPECT_EQ(AsciiLower(L"C:\\Tools\\APP.EXE"), L"c:\\tools\\app.exe");
  // Ä, Ö and İ stay unchanged, so no locale-aware folding takes place. The characters [ and @ sit
  // just outside A–Z and also stay.
  EXPECT_EQ(AsciiLower(L"\u00C4\u00D6\u0130Z[@"), L"\u00C4\u00D6\u0130z[@");
}

TEST(AppFolders, FolderAndDataFolder) {
  EXPECT_EQ(FolderPart(L"C:\\Program Files\\Velmora\\VelmClient.exe"), L"C:\\Program Files\\Velmora\\");
  EXPECT_EQ(FolderPart(L"VelmClient.exe"), L"");
  EXPECT_EQ(DataFolderFrom(L"C:\\users\\Public\\Documents"), L"C:\\users\\Public\\Documents\\Velmora\\");
  // An empty base still gets both separators, giving \Velmora\.
  EXPECT_EQ(DataFolderFrom(L""), L"\\Velmora\\");
}

}  // namespace
}  // namespace velm
