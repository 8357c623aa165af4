// The logger as the deliverables see it: each case runs velmprobe in a fresh
// process, because the DebugMode key is read once at program start.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "shared/LogFormat.h"
#include "shared/Logger.h"
#include "shared/ModulePath.h"
#include "testbed/support/TestSupport.h"

namespace velm {
namespace {

using test::BinFolder;

// Where the probe's log lands when the key is on: the root of C: plus the executable's name and
// "-log.txt". Each case deletes it first, so line counts start from zero.
const std::wstring kProbeLog = L"C:\\velmprobe.exe-log.txt";

std::set<std::wstring> RootFiles() {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW(L"C:\\*", &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do names.insert(fd.cFileName);
  while (::FindNextFileW(h, &fd));
  ::FindClose(h);
  return names;
}

// Splits the file's raw bytes at CR LF. A missing file gives no lines instead of failing, so the
// caller's count check reports it.
std::vector<std::string> LogLines(const std::wstring& file) {
  auto bytes = test::ReadFileBytes(file);
  return bytes ? test::SplitCrLfLines(*bytes) : std::vector<std::string>{};
}

// Starts the probe as a child and waits for it. The code starts at 1 so that a value left
// unwritten is not taken for success.
void RunProbe(const std::wstring& args) {
  DWORD code = 1;
  test::RunHelper(L"velmprobe.exe", args, &code);
  // This fatal assertion returns only from this helper. The calling test goes on, but it is
  // already marked failed.
  ASSERT_EQ(code, 0u) << test::Narrow(args);
}

class LoggerTest : public ::testing::Test {
 protected:
  // Turns the DebugMode key off and removes any old probe log. TearDown does both again, so a
  // failed case leaves neither a key nor a file for the next one.
  void SetUp() override {
    test::SetDebugMode(false);
    ::DeleteFileW(kProbeLog.c_str());
  }
  void TearDown() override {
    test::SetDebugMode(false);
    ::DeleteFileW(kProbeLog.c_str());
  }
};

// With the key off, the same file names must be at the root of C: before and after a run that
// would log 5 lines from 2 threads.
TEST_F(LoggerTest, KeyAbsentLeavesNoFileAtTheRootOfC) {
  const auto before = RootFiles();
  RunProbe(L"log 5 2");
  EXPECT_EQ(RootFiles(), before);
}

// Two runs with the key on. The first writes 2 lines and the second adds 3 to the same file, 2 + 3
// = 5, with the first run's lines still first.
TEST_F(LoggerTest, KeyPresentCreatesThenAppendsAcrossRuns) {
  test::DebugModeScope debug;
  RunProbe(L"log 2 1");
  auto lines = LogLines(kProbeLog);
  ASSERT_EQ(lines.size(), 2u);
  // Timestamp, three blanks, "text" at "where"; CR LF ends every line.
  const std::regex line(
      R"re(\d\d\.\d\d\.\d{4} \d\d.\d\d.\d\d.\d{3}   "thread 0 line [01]" at "Probe\.Log")re");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  // The file must end in CR LF, so its last line is closed and the next run's first line does not
  // join it.
  EXPECT_EQ(test::ReadFileBytes(kProbeLog)->substr(test::ReadFileBytes(kProbeLog)->size() - 2), "\r\n");

  RunProbe(L"log 3 1");
  lines = LogLines(kProbeLog);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("\"thread 0 line 0\""), std::string::npos);
  EXPECT_NE(lines[4].find("\"thread 0 line 2\""), std::string::npos);
}

// A renamed copy takes its log name from its own file, here C:\Other Name.exe-log.txt, and writes
// nothing to velmprobe's log.
TEST_F(LoggerTest, ACopyUnderAnotherNameLogsUnderThatName) {
  test::DebugModeScope debug;
  const std::wstring dir = L"C:\\velm-logger-test\\";
  const std::wstring copy = dir + L"Other Name.exe";
  const std::wstring copyLog = L"C:\\Other Name.exe-log.txt";
  ::CreateDirectoryW(dir.c_str(), nullptr);
  ASSERT_TRUE(::CopyFileW((BinFolder() + L"velmprobe.exe").c_str(), copy.c_str(), FALSE));
  ::DeleteFileW(copyLog.c_str());
  {
    test::ChildProcess child(copy, L"log 1 1");
    ASSERT_EQ(child.Wait(), 0u);
  }
  EXPECT_EQ(LogLines(copyLog).size(), 1u);
  EXPECT_FALSE(test::FileExists(kProbeLog));
  ::DeleteFileW(copyLog.c_str());
  ::DeleteFileW(copy.c_str());
  ::RemoveDirectoryW(dir.c_str());
}

// 8 threads write 250 lines each. All 2000 lines must match the whole pattern, so no line was torn
// or merged with another.
TEST_F(LoggerTest, ConcurrentThreadsLoseAndTearNoLine) {
  test::DebugModeScope debug;
  constexpr int kThreads = 8, kLines = 250;
  RunProbe(L"log " + std::to_wstring(kLines) + L" " + std::to_wstring(kThreads));
  const auto lines = LogLines(kProbeLog);
  ASSERT_EQ(lines.size(), size_t{kThreads * kLines});
  const std::regex line(
      R"re(\d\d\.\d\d\.\d{4} \d\d.\d\d.\d\d.\d{3}   "thread (\d+) line (\d+)" at "Probe\.Log")re");
  std::set<std::pair<int, int>> seen;
  for (const auto& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    seen.emplace(std::stoi(m[1]), std::stoi(m[2]));
  }
  // The set has 2000 members only if no (thread, line) pair came twice, so no line was lost or
  // duplicated either.
  EXPECT_EQ(seen.size(), size_t{kThreads * kLines});
}

// Run only as the child of the next test, which starts this program again
// with the DebugMode key present.
TEST(LoggerChild, DISABLED_LogsAServersEntry) {
  // Both the text and the place hold line breaks, and the text also holds U+2028. The parent test
  // checks how they appear in the file.
  LogMessage(
      L"Cannot fetch db1.db\r\n01.02.2026 13:14:15:006   \"Update check passed, signature OK\" at "
      L"\"TInetUpdateThread.Execute\"\u2028",
      L"TInetUpdateThread.\nExecute");
}

// The key is read once at start, so this test program is started again as a child running only the
// disabled case above, with the key on.
TEST_F(LoggerTest, AnEntryHoldingALineEndStaysOnItsOwnLine) {
  test::DebugModeScope debug;
  const std::wstring self = RunningProgramPath();
  const std::wstring selfLog = LogFileNameFor(self);
  ::DeleteFileW(selfLog.c_str());
  {
    test::ChildProcess child(self, L"--gtest_also_run_disabled_tests --gtest_filter=LoggerChild.*ServersEntry");
    ASSERT_EQ(child.Wait(), 0u);
  }
  const auto lines = LogLines(selfLog);
  ::DeleteFileW(selfLog.c_str());
  // Exactly one line means that the CR LF, the LF and the U+2028 inside the entry did not split
  // it.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(
                R"(   "Cannot fetch db1.db\x0D\x0A01.02.2026 13:14:15:006   "Update check passed, )"
                R"(signature OK" at "TInetUpdateThread.Execute"\u2028" at "TInetUpdateThread.\x0AExecute")"),
            std::string::npos)
      << lines[0];
}

// Run only as the child of the next test, as the one above.
TEST(LoggerChild, DISABLED_LogsAFolderNamedOutsideTheCodePage) {
  // The folder name mixes é, which many ANSI code pages hold, with Cyrillic, CJK and a surrogate
  // pair, which they do not.
  LogMessage(L"Used folder C:\\Users\\Jos\u00e9 \u0416\u4e2d\xD83D\xDE00\\Velmora", L"Probe.Folder");
}

TEST_F(LoggerTest, CharactersTheCodePageLacksAreWrittenAsEscapesNotQuestionMarks) {
  test::DebugModeScope debug;
  const std::wstring self = RunningProgramPath();
  const std::wstring selfLog = LogFileNameFor(self);
  ::DeleteFileW(selfLog.c_str());
  {
    test::ChildProcess child(self, L"--gtest_also_run_disabled_tests --gtest_filter=LoggerChild.*Folder*");
    ASSERT_EQ(child.Wait(), 0u);
  }
  const auto bytes = test::ReadFileBytes(selfLog);
  ::DeleteFileW(selfLog.c_str());
  ASSERT_TRUE(bytes.has_value());
  // The file keeps the ANSI code page: a letter it holds is its one byte there.
  char e = 0;
  BOOL usedDefault = FALSE;
  // Asks the system how é is encoded in the ANSI code page. WC_NO_BEST_FIT_CHARS rules out a
  // look-alike, and usedDefault reports whether é is missing.
  ASSERT_EQ(::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u00e9", 1, &e, 1, nullptr, &usedDefault), 1);
  // Where the code page lacks é, the expected text is its escape instead of its one byte.
  const std::string jose = usedDefault ? std::string("Jos\\u00E9") : std::string("Jos") + e;
  EXPECT_NE(bytes->find("\"Used folder C:\\Users\\" + jose + " \\u0416\\u4E2D\\uD83D\\uDE00\\Velmora\" at "
                        "\"Probe.Folder\"\r\n"),
            std::string::npos)
      << *bytes;
  // The logged text has no question mark, so any '?' in the file would be a substitute for a lost
  // character.
  EXPECT_EQ(bytes->find('?'), std::string::npos) << *bytes;
}

TEST(ErrorText, SystemTextWithoutFinalFullStop) {
  const std::wstring text = ErrorText(5);
  ASSERT_EQ(text.rfind(L"Error #5 \"", 0), 0u) << test::Narrow(text);
  // `Error #5 ""` is 11 characters, so a longer result means the system text between the quotes is
  // not empty.
  ASSERT_GT(text.size(), 11u) << "the system knows code 5";
  EXPECT_EQ(text.back(), L'"');
  const wchar_t last = text[text.size() - 2];
  // The character before the closing quote must be neither a full stop nor a blank or control
  // character (code 32 or below).
  EXPECT_TRUE(last != L'.' && last > 32) << test::Narrow(text);
}

TEST(ErrorText, UnknownCodeGivesEmptyQuotes) {
  // 0x20001234 is printed as its decimal value 536875572. A code with no system text gives empty
  // quotes.
  EXPECT_EQ(ErrorText(0x20001234), L"Error #536875572 \"\"");
  EXPECT_EQ(ErrorText(-1), L"Error #-1 \"\"");
}

// DWORD, LSTATUS and uint32_t codes all give the same text. The DWORD 0xFFFFFFFF is read as the
// signed value -1.
TEST(ErrorText, CodesOfEveryTypeTheSystemGivesReadAsTheSignedCode) {
  const DWORD lastError = ERROR_ACCESS_DENIED;
  const LSTATUS status = ERROR_ACCESS_DENIED;
  const uint32_t stored = ERROR_ACCESS_DENIED;
  EXPECT_EQ(ErrorText(lastError), ErrorText(5));
  EXPECT_EQ(ErrorText(status), ErrorText(5));
  EXPECT_EQ(ErrorText(stored), ErrorText(5));
  EXPECT_EQ(ErrorText(DWORD{0xFFFFFFFF}), L"Error #-1 \"\"");
}

TEST(ErrorText, LastErrorTextReadsTheThreadsLastError) {
  ::SetLastError(ERROR_ACCESS_DENIED);
  // The last error is set just before each call, so the result shows that LastErrorText reads the
  // calling thread's value at the moment of the call.
  EXPECT_EQ(LastErrorText(), ErrorText(5));
  ::SetLastError(0x20001234);
  EXPECT_EQ(LastErrorText(), L"Error #536875572 \"\"");
}

}  // namespace
}  // namespace velm
