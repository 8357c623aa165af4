// DLLs a program loads late (on first use) come from the system folder only,
// as its start-up imports do: a DLL of the same name planted beside the
// program is never loaded.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "testbed/support/TestSupport.h"

namespace velm {
namespace {

TEST(DelayLoad, AWininetDllBesideTheProgramIsNotLoaded) {
  const std::wstring dir = L"C:\\velm-delayload-test\\";
  ::CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring exe = dir + L"LateLoader.exe", planted = dir + L"wininet.dll";
  ::DeleteFileW((planted + L".loaded").c_str());
  ASSERT_TRUE(::CopyFileW((test::BinFolder() + L"velmprobe.exe").c_str(), exe.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW((test::BinFolder() + L"planted.dll").c_str(), planted.c_str(), FALSE));
  // Under Wine the loader prefers its own wininet unless told otherwise; this
  // makes the child search like a system where wininet is not a known DLL.
  const wchar_t kWineAppKey[] = L"Software\\Wine\\AppDefaults\\LateLoader.exe";
  const std::wstring overrides = std::wstring(kWineAppKey) + L"\\DllOverrides";
  const wchar_t kNativeFirst[] = L"native,builtin";
  ::RegSetKeyValueW(HKEY_CURRENT_USER, overrides.c_str(), L"wininet", REG_SZ, kNativeFirst,
                    sizeof kNativeFirst);
  test::ChildProcess probe(exe, L"urlhost http://127.0.0.1:8080/update41.php", true);
  const auto code = probe.Wait();
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kWineAppKey);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(test::FileExists(planted + L".loaded")) << "the planted DLL was loaded";
  EXPECT_NE(probe.Output().find("127.0.0.1"), std::string::npos) << "the system's wininet answers";
  for (const std::wstring& f : {exe, planted, planted + L".loaded"}) ::DeleteFileW(f.c_str());
  ::RemoveDirectoryW(dir.c_str());
}

}  // namespace
}  // namespace velm
