/*
 * Starts real processes to test FindProcessesByPath. Copies of velmprobe are made in a folder of
 * their own and started with "wait", then searched for by full path in other letter cases. The
 * fixture makes the copies in SetUp and deletes them in TearDown. The ChildProcess objects live in
 * the test body, so they are destroyed before TearDown removes the files. Other cases check that
 * the search finds its own process, does not load a psapi.dll planted beside the program, and
 * returns nothing for odd paths.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shared/ProcessesRoutines.h"
#include "testbed/support/TestSupport.h"

namespace velm {
namespace {

// Copies the found ids into a vector so they can be sorted and compared.
std::vector<int32_t> Ids(const TIntegerArray& a) { return {a.begin(), a.end()}; }

// Copies of velmprobe in their own folder, so no other test's process matches.
class ProcessSearchTest : public ::testing::Test {
 protected:
  const std::wstring dir = L"C:\\velm-search-test\\Tools\\";
  void SetUp() override {
    ::CreateDirectoryW(L"C:\\velm-search-test", nullptr);
    ::CreateDirectoryW(dir.c_str(), nullptr);
    for (const wchar_t* name : {L"App.exe", L"App2.exe"})
      ASSERT_TRUE(::CopyFileW((test::BinFolder() + L"velmprobe.exe").c_str(), (dir + name).c_str(), FALSE));
  }
  void TearDown() override {
    for (const wchar_t* name : {L"App.exe", L"App2.exe"}) ::DeleteFileW((dir + name).c_str());
    ::RemoveDirectoryW(dir.c_str());
    ::RemoveDirectoryW(L"C:\\velm-search-test");
  }
};

TEST_F(ProcessSearchTest, FindsEveryRunningCopyWhateverTheLetterCase) {
  // Two processes run App.exe and one runs App2.exe. A search for App.exe must give exactly the
  // first two, even though App2.exe shares its prefix.
  test::ChildProcess first(dir + L"App.exe", L"wait");
  test::ChildProcess second(dir + L"App.exe", L"wait");
  test::ChildProcess other(dir + L"App2.exe", L"wait");
  ::Sleep(300);  // let the loader map the modules

  auto found = Ids(FindProcessesByPath(L"c:\\velm-search-test\\tools\\app.exe"));
  // The test relies on no particular order of results, so both sides are sorted before comparing.
  std::sort(found.begin(), found.end());
  std::vector<int32_t> expected{static_cast<int32_t>(first.pid()), static_cast<int32_t>(second.pid())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  EXPECT_EQ(Ids(FindProcessesByPath(L"C:\\VELM-SEARCH-TEST\\TOOLS\\APP2.EXE")),
            std::vector<int32_t>{static_cast<int32_t>(other.pid())});
  // App3.exe is never created, so nothing may match it.
  EXPECT_TRUE(Ids(FindProcessesByPath(dir + L"App3.exe")).empty());
}

TEST_F(ProcessSearchTest, TheSearchingProgramFindsItself) {
  // The full path of the running test program, which the search must find among its own matches.
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const auto found = Ids(FindProcessesByPath(self));
  EXPECT_NE(std::find(found.begin(), found.end(), static_cast<int32_t>(::GetCurrentProcessId())),
            found.end());
}

// A psapi.dll planted beside the program must not be loaded: the search uses
// the system's own.
TEST(ProcessSearch, APsapiDllBesideTheProgramIsNotLoaded) {
  const std::wstring dir = L"C:\\velm-planted-test\\";
  ::CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring exe = dir + L"Planted.exe", planted = dir + L"psapi.dll";
  ::DeleteFileW((planted + L".loaded").c_str());
  ASSERT_TRUE(::CopyFileW((test::BinFolder() + L"velmprobe.exe").c_str(), exe.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW((test::BinFolder() + L"planted.dll").c_str(), planted.c_str(), FALSE));
  // Under Wine the loader prefers its own psapi unless told otherwise; this
  // makes the child search like a system where psapi is not a known DLL.
  const wchar_t kWineAppKey[] = L"Software\\Wine\\AppDefaults\\Planted.exe";
  const std::wstring overrides = std::wstring(kWineAppKey) + L"\\DllOverrides";
  const wchar_t kNativeFirst[] = L"native,builtin";
  ::RegSetKeyValueW(HKEY_CURRENT_USER, overrides.c_str(), L"psapi", REG_SZ, kNativeFirst,
                    sizeof kNativeFirst);
  // The planted copy searches for its own path. It must exit with 0, leave no ".loaded" file, and
  // print its own pid.
  test::ChildProcess probe(exe, L"find \"" + exe + L"\"", true);
  // The override key is deleted straight after the wait, before any assertion can end the test
  // early.
  const auto code = probe.Wait();
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kWineAppKey);
  ASSERT_EQ(code, 0u);
  EXPECT_FALSE(test::FileExists(planted + L".loaded")) << "the planted DLL was loaded";
  EXPECT_NE(probe.Output().find(std::to_string(probe.pid())), std::string::npos)
      << "the system's psapi finds the probe";
  for (const std::wstring& f : {exe, planted, planted + L".loaded"}) ::DeleteFileW(f.c_str());
  ::RemoveDirectoryW(dir.c_str());
}

// Empty paths, bare prefixes, a non-ASCII folder and a single letter must each give an empty list
// and not fail.
TEST(ProcessSearch, OddPathsFindNothingAndDoNotFail) {
  for (const wchar_t* path :
       {L"", L"\\", L"\\??\\", L"C:\\\u00C4\u00F6\u4E2D\\x.exe", L"\\SystemRoot\\System32\\", L"a"})
    EXPECT_TRUE(Ids(FindProcessesByPath(path)).empty());
}

}  // namespace
}  // namespace velm
