/*
 * Checks GetExeFileInfo against fixture executables in the test binary folder. Only the first
 * translation's strings are read, and a string missing from it leaves the caller's field as it
 * was. Strings end at the length the block gives. A file with no version block, or no file at all,
 * returns false and leaves the struct untouched.
 */
#include <gtest/gtest.h>

#include "client/alerts/ExeExtendedInfo.h"
#include "testbed/support/TestSupport.h"

namespace velm {
namespace {

TEST(GetExeFileInfo, UsesTheFirstTranslationOnly) {
  TFileInfo info;
  ASSERT_TRUE(GetExeFileInfo(test::BinFolder() + L"versioned_fixture.exe", info));
  EXPECT_EQ(info.Description, L"Fixture Tool Deluxe");
  EXPECT_EQ(info.CompanyName, L"Fixture Works GmbH");
}

// The aggregate sets Description then CompanyName, so a non-empty CompanyName shows whether the
// call wrote to it.
TEST(GetExeFileInfo, MissingCompanyLeavesThatFieldAsItWas) {
  TFileInfo info{L"", L"kept"};
  ASSERT_TRUE(GetExeFileInfo(test::BinFolder() + L"description_only_fixture.exe", info));
  EXPECT_EQ(info.Description, L"Only A Description");
  EXPECT_EQ(info.CompanyName, L"kept");
}

// Both fields start non-empty, so any write from the second translation would show.
TEST(GetExeFileInfo, NothingIsTakenFromTheSecondTranslation) {
  TFileInfo info{L"d", L"c"};
  ASSERT_TRUE(GetExeFileInfo(test::BinFolder() + L"second_translation_fixture.exe", info));
  EXPECT_EQ(info.Description, L"d");
  EXPECT_EQ(info.CompanyName, L"c");
}

TEST(GetExeFileInfo, StringsEndAtTheLengthTheBlockGives) {
  TFileInfo info;
  ASSERT_TRUE(GetExeFileInfo(test::BinFolder() + L"bounded_strings_fixture.exe", info));
  EXPECT_EQ(info.Description, L"Bounded");
  EXPECT_EQ(info.CompanyName, L"Maker");
}

// The paths are an unversioned file, a missing file, an empty path and a non-ASCII path that does
// not exist.
TEST(GetExeFileInfo, NoVersionBlockOrNoFileIsFalseAndUntouched) {
  for (const std::wstring& path :
       {test::BinFolder() + L"unversioned_fixture.exe", std::wstring(L"C:\\no\\such\\file.exe"),
        std::wstring(L""), std::wstring(L"C:\\\u00C4\u4E2D\\x.exe")}) {
    TFileInfo info{L"d", L"c"};
    EXPECT_FALSE(GetExeFileInfo(path, info)) << test::Narrow(path);
    EXPECT_EQ(info.Description, L"d");
    EXPECT_EQ(info.CompanyName, L"c");
  }
}

}  // namespace
}  // namespace velm
