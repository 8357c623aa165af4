/*
 * Checks how the trusted and not-trusted lists are kept in the encrypted settings file. A save
 * writes Count followed by numbered F (path), FC and SC (checksum) keys and replaces the file
 * once. A load re-reads the file and appends the entries it finds to the caller's list. The
 * fixture inspects the decrypted text and the replacement count the test platform records.
 * AddFileToBWList normalises a path, checksums the file, appends the entry and saves.
 */
#include <gtest/gtest.h>

#include "client/settings/BWListsRoutines.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

using test::kTestFile;

class Lists : public testing::Test {
 protected:
  void SetUp() override { test::CapturedLog().clear(); }
  std::string Plain() { return test::Decrypted(p.files.files[kTestFile]); }
  int Writes() { return p.files.replaced[kTestFile]; }

  test::TestPlatform p;
  // Declared after p because members are built in declaration order and the store needs
  // p.platform.
  TCryptedConfig store{kTestFile, p.platform};
};

TEST_F(Lists, SaveWritesEveryEntryAndTheFileOnce) {
  const BWList list{{L"c:\\a.exe", {1, -2}}, {L"c:\\b.exe", {3, 4}}};
  SaveBWList(kTrustedSection, list, store);
  EXPECT_EQ(Plain(),
            "[Trusted]\r\nCount=2\r\nF0=c:\\a.exe\r\nFC0=1\r\nSC0=-2\r\n"
            "F1=c:\\b.exe\r\nFC1=3\r\nSC1=4\r\n\r\n");
  EXPECT_EQ(Writes(), 1);
  BWList loaded;
  // The section name is passed in lower case here and still finds [Trusted], so the lookup ignores
  // case.
  LoadBWList(L"trusted", loaded, store);
  EXPECT_EQ(loaded, list);
}

TEST_F(Lists, EmptyListWritesNoCountButStillTheFile) {
  // An empty list leaves no section text at all, yet the file is still replaced once.
  SaveBWList(kNotTrustedSection, {}, store);
  EXPECT_EQ(Plain(), "");
  EXPECT_EQ(Writes(), 1);
}

TEST_F(Lists, ShorterListLeavesHigherKeysUnlessTheSectionIsErased) {
  SaveBWList(kTrustedSection, {{L"a", {}}, {L"b", {}}, {L"c", {}}}, store);
  // The second save overwrites index 0 and Count only. F1 and F2 stay in the file, and load
  // ignores them because it stops at Count.
  SaveBWList(kTrustedSection, {{L"z", {}}}, store);
  EXPECT_EQ(store.ReadString(kTrustedSection, L"F2", L""), L"c");
  BWList loaded;
  LoadBWList(kTrustedSection, loaded, store);
  EXPECT_EQ(loaded, (BWList{{L"z", {}}}));
}

TEST_F(Lists, LoadTakesEntriesAsStoredAndAppends) {
  struct Case {
    const char* text;
    BWList expected;
  };
  // A missing, negative or non-numeric Count loads nothing, and a missing FC or SC reads as 0.
  // Entries with blank or whitespace-only paths are skipped. Key names match regardless of case
  // and order, and for a duplicated key the first value counts.
  const Case cases[] = {
      {"[Trusted]\r\nF0=c:\\a.exe\r\n", {}},  // no "Count"
      {"[Trusted]\r\nCount=-3\r\nF0=c:\\a.exe\r\n", {}},
      {"[Trusted]\r\nCount=junk\r\nF0=c:\\a.exe\r\n", {}},
      // A "Count" beyond the entries and blank paths: only the entries that exist.
      {"[Trusted]\r\nCount=3\r\nF0=c:\\a.exe\r\nFC0=5\r\nSC1=$10\r\n", {{L"c:\\a.exe", {5, 0}}}},
      {"[Trusted]\r\nCount=4\r\nF0=\r\nFC0=1\r\nF1=c:\\b.exe\r\nF2= \t\r\nF3=c:\\d.exe\r\nSC3=4\r\n",
       {{L"c:\\b.exe", {0, 0}}, {L"c:\\d.exe", {0, 4}}}},
      {"[Trusted]\r\nCount=2000000000\r\n", {}},
      {"[Trusted]\r\ncount=2\r\nf1=c:\\B.exe\r\nf0=c:\\a.exe\r\nF0=dup\r\n",  // case, order, duplicates
       {{L"c:\\a.exe", {}}, {L"c:\\B.exe", {}}}},
  };
  for (const auto& c : cases) {
    // Puts new encrypted contents straight into the platform's file map, bypassing the store.
    p.files.files[kTestFile] = test::Encrypted(c.text);
    // The list starts non-empty to show that load appends after existing entries instead of
    // clearing them.
    BWList list{{L"kept", {9, 9}}};
    LoadBWList(kTrustedSection, list, store);  // reloads: sees the new file
    BWList expected{{L"kept", {9, 9}}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(list, expected) << c.text;
  }
}

TEST_F(Lists, DamagedCountIsCutAtTheLimitAndAtTheEntriesThatExist) {
  std::string text = "[NotTrusted]\r\nCount=2147483647\r\n";
  for (int i = 0; i < 3; ++i) text += "F" + std::to_string(i) + "=c:\\" + std::to_string(i) + ".exe\r\n";
  p.files.files[kTestFile] = test::Encrypted(text);
  BWList list;
  LoadBWList(kNotTrustedSection, list, store);
  // Only the three entries that exist are read, and the oversized Count produces exactly one log
  // message.
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(test::CapturedLog().size(), 1u);
}

TEST_F(Lists, BlankEntriesAreNeverWritten) {
  // Blank entries are dropped and the rest renumbered from 0, so Count is 2 and the keys have no
  // gaps.
  SaveBWList(kTrustedSection, {{L"", {1, 1}}, {L"c:\\a.exe", {1, 2}}, {L" \t", {0, 0}}, {L"c:\\b.exe", {3, 4}}},
             store);
  EXPECT_EQ(Plain(),
            "[Trusted]\r\nCount=2\r\nF0=c:\\a.exe\r\nFC0=1\r\nSC0=2\r\n"
            "F1=c:\\b.exe\r\nFC1=3\r\nSC1=4\r\n\r\n");
}

TEST_F(Lists, AddFileTrimsLowersAndChecksums) {
  p.files.files[L"C:\\Tools\\App.EXE"] = test::Bytes("abc");
  BWList list;
  // Surrounding whitespace is trimmed and the path lowered; the checksums 97 and 297 are those of
  // the three bytes "abc".
  AddFileToBWList(L"  C:\\Tools\\App.EXE\t", list, kTrustedSection, store);
  // Adding the same file again appends a second equal entry, and each call saves the list, hence
  // two writes.
  AddFileToBWList(L"C:\\Tools\\App.EXE", list, kTrustedSection, store);  // twice: two entries
  const BWList expected{{L"c:\\tools\\app.exe", {97, 297}}, {L"c:\\tools\\app.exe", {97, 297}}};
  EXPECT_EQ(list, expected);
  BWList loaded;
  LoadBWList(kTrustedSection, loaded, store);
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(Writes(), 2);
}

TEST_F(Lists, AddFileLowersOnlyAToZ) {
  BWList list;
  // Only ASCII A to Z are lowered; the non-ASCII capitals stay as they are.
  AddFileToBWList(L"D:\\\u00c4PFEL\\\u0416.EXE", list, kNotTrustedSection, store);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Path, L"d:\\\u00c4pfel\\\u0416.exe");
}

TEST_F(Lists, FileThatCannotBeOpenedIsAddedWithZeros) {
  BWList list;
  // A file that cannot be opened still gets an entry, with both checksums 0.
  AddFileToBWList(L"c:\\missing.exe", list, kTrustedSection, store);
  EXPECT_EQ(list, (BWList{{L"c:\\missing.exe", {0, 0}}}));
}

TEST_F(Lists, BlankPathAddsAndSavesNothing) {
  BWList list;
  // A blank path adds nothing and causes no write.
  AddFileToBWList(L"  \t ", list, kTrustedSection, store);
  AddFileToBWList(L"", list, kTrustedSection, store);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(Writes(), 0);
}

TEST_F(Lists, EmptyFileIsNotAddedAndTheListIsSavedUnchanged) {
  p.files.files[L"c:\\empty.exe"] = {};
  BWList list{{L"c:\\a.exe", {1, 2}}};
  // An empty file is left out of the list, but the list is still saved as it was.
  AddFileToBWList(L"c:\\empty.exe", list, kTrustedSection, store);
  EXPECT_EQ(list, (BWList{{L"c:\\a.exe", {1, 2}}}));
  EXPECT_EQ(Writes(), 1);
  EXPECT_EQ(Plain(), "[Trusted]\r\nCount=1\r\nF0=c:\\a.exe\r\nFC0=1\r\nSC0=2\r\n\r\n");
}

TEST_F(Lists, StoreErrorsReachTheCaller) {
  // Sets the platform to fail operations on the test file; both the save and the load let the
  // TFileError reach the caller.
  p.files.failing[kTestFile] = 32;
  BWList list;
  EXPECT_THROW(SaveBWList(kTrustedSection, {{L"a", {}}}, store), TFileError);
  EXPECT_THROW(LoadBWList(kTrustedSection, list, store), TFileError);
}

}  // namespace
}  // namespace velm
