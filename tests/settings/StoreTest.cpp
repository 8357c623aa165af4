// The store over files in memory: format, catalogue defaults, errors.
#include <gtest/gtest.h>

#include "client/settings/CryptedConfig.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

using test::kTestFile;

// Each test runs a store on the in-memory files of its own TestPlatform. The log is cleared in
// SetUp because CapturedLog is one static vector for the whole process.
class Store : public testing::Test {
 protected:
  void SetUp() override { test::CapturedLog().clear(); }
  // operator[] creates an empty entry when the file is absent. A test that checks whether the
  // store created the file must therefore test contains before calling File().
  std::vector<uint8_t>& File() { return p.files.files[kTestFile]; }
  std::string Plain() { return test::Decrypted(File()); }
  // Each call builds a new store on the same file, so a second store can act as another writer.
  TCryptedConfig Open() { return TCryptedConfig(kTestFile, p.platform); }

  test::TestPlatform p;
};

TEST_F(Store, MissingFileIsCreatedEmptyAndEveryKeyHasItsDefault) {
  TCryptedConfig store = Open();
  ASSERT_TRUE(p.files.files.contains(kTestFile));
  EXPECT_TRUE(File().empty());
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyAlerts, kDefaultAlerts), 1);
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyRedAlerts, kDefaultRedAlerts), 1);
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyItemsAtDB, kDefaultItemsAtDB), 354665);
  // With no stored date, LastUpdate is exactly the platform's now.
  EXPECT_EQ(store.LastUpdate(), p.regional.now);
  EXPECT_EQ(p.files.replaced[kTestFile], 0);  // opening writes nothing
}

TEST_F(Store, FileIsTheEncryptedIniTextAndExactlyAsLong) {
  TCryptedConfig store = Open();
  store.WriteInteger(kSectionCommon, kKeyAlerts, 0);
  const std::string text = "[Common]\r\nAlerts=0\r\n\r\n";
  EXPECT_EQ(File(), test::Encrypted(text));
  // The encrypted file is as long as its text, so the cipher adds no header or padding.
  EXPECT_EQ(File().size(), text.size());
  store.WriteString(L"Trusted", L"F0", L"c:\\a.exe");
  // "common" lands in the existing [Common] section under its first spelling, so section names
  // match without regard to case. [Trusted], new to the file, is written after it.
  store.WriteInteger(L"common", L"RedAlerts", 0);
  EXPECT_EQ(Plain(), "[Common]\r\nAlerts=0\r\nRedAlerts=0\r\n\r\n[Trusted]\r\nF0=c:\\a.exe\r\n\r\n");
  EXPECT_EQ(p.files.replaced[kTestFile], 3);  // every write operation writes
}

TEST_F(Store, ReadsWhatTheServiceWrote) {
  File() = test::Encrypted("[Common]\r\nAlerts=0\r\nItemsAtDB=0x10\r\nRemindPeriod=junk\r\nEmpty=\r\n\r\n");
  TCryptedConfig store = Open();
  EXPECT_EQ(store.ReadInteger(L"COMMON", L"alerts", 1), 0);
  // A 0x prefix is read as hexadecimal, so 0x10 gives 16.
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyItemsAtDB, kDefaultItemsAtDB), 16);
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyRemindPeriod, 3), 3);    // not a number: default
  EXPECT_EQ(store.ReadString(kSectionCommon, L"Empty", L"default"), L"");  // present, empty
  EXPECT_EQ(store.ReadString(kSectionCommon, L"Missing", L"default"), L"default");
  // Key names also match without regard to case.
  EXPECT_TRUE(store.ValueExists(L"common", L"EMPTY"));
}

TEST_F(Store, OpenAndCloseLeaveTheFileAsItWas) {
  for (const std::vector<uint8_t>& bytes :
       {test::Encrypted("[Common]\r\nAlerts=0\r\n"), test::RandomBytes(77, 1)}) {
    File() = bytes;
    {
      TCryptedConfig store = Open();
      store.Reload();
    }
    EXPECT_EQ(File(), bytes);
    EXPECT_EQ(p.files.replaced[kTestFile], 0);
  }
}

TEST_F(Store, ChecksumAboveInt32MaxIsStoredNegative) {
  TCryptedConfig store = Open();
  // 4000000000 does not fit in int32 and becomes 4000000000 − 2^32 = −294967296, which is stored
  // and read back as signed decimal.
  store.WriteInteger(L"Trusted", L"SC0", static_cast<int32_t>(uint32_t{4000000000u}));
  EXPECT_EQ(Plain(), "[Trusted]\r\nSC0=-294967296\r\n\r\n");
  EXPECT_EQ(Open().ReadInteger(L"Trusted", L"SC0", 0), -294967296);
}

TEST_F(Store, TextTheCodePageCannotHoldIsWrittenAsUtf16) {
  TCryptedConfig store = Open();
  store.WriteString(L"Trusted", L"F0", L"c:\\\u00e9\\app.exe");
  // The test platform's code page holds é, so the line stays one byte per character.
  EXPECT_EQ(Plain(), "[Trusted]\r\nF0=c:\\\xe9\\app.exe\r\n\r\n") << "ANSI while it holds the text";
  // Cyrillic does not fit that code page. The whole file is then rewritten as UTF-16LE behind an
  // FF FE mark, the earlier F0 line included, as the expected bytes below show.
  store.WriteString(L"Trusted", L"F1", L"c:\\apps\\V\u00e9lmora \u0422\u0435\u0441\u0442\\app.exe");
  EXPECT_EQ(Open().ReadString(L"Trusted", L"F1", L""), L"c:\\apps\\V\u00e9lmora \u0422\u0435\u0441\u0442\\app.exe");
  std::vector<uint8_t> expected{0xFF, 0xFE};
  EncodeUtf16(L"[Trusted]\r\nF0=c:\\\u00e9\\app.exe\r\nF1=c:\\apps\\V\u00e9lmora \u0422\u0435\u0441\u0442\\app.exe\r\n\r\n",
              false, expected);
  FileCipher(kSettingsPassPhrase).Encrypt(expected);
  EXPECT_EQ(File(), expected);
  // It stays UTF-16 once the entry is gone.
  store.EraseSection(L"Trusted");
  store.WriteInteger(kSectionCommon, kKeyAlerts, 0);
  std::vector<uint8_t> plain = File();
  FileCipher(kSettingsPassPhrase).Decrypt(plain);
  ASSERT_GE(plain.size(), 2u);
  EXPECT_EQ(plain[0], 0xFF);
  EXPECT_EQ(plain[1], 0xFE);
}

TEST_F(Store, NoWriteGoesPastTheSizeTheReaderTakes) {
  TCryptedConfig store = Open();
  store.WriteInteger(kSectionCommon, kKeyAlerts, 0);
  const std::vector<uint8_t> before = File();
  // At least one byte per character already exceeds the cap, so the write raises before the file
  // is touched.
  const std::wstring big(kMaxSettingsFileSize, L'x');
  EXPECT_THROW(store.WriteString(L"Trusted", L"F0", big), TFileError);
  EXPECT_EQ(File(), before);
  // FileSizeWith reports the size the file would have with the change applied. Here that is over
  // the cap.
  EXPECT_GT(store.FileSizeWith([](TCryptedConfig& s) { s.SetString(L"Trusted", L"F1", std::wstring(kMaxSettingsFileSize, L'y')); }),
            kMaxSettingsFileSize);
  // The copy is put back by an update that fails.
  EXPECT_THROW(store.Update([&](TCryptedConfig& s) { s.SetString(L"Trusted", L"F2", big); }), TFileError);
  EXPECT_FALSE(store.ValueExists(L"Trusted", L"F2"));
  EXPECT_EQ(File(), before);
  // Every file a write leaves is one the reader takes.
  EXPECT_NO_THROW(Open());
}

TEST_F(Store, AmendKeepsWhatAnotherWriterPutInTheFileSinceTheReading) {
  TCryptedConfig store = Open();
  store.WriteInteger(kSectionCommon, kKeyAlerts, 1);
  // The second store opens after the first write. Its F0 is in the file but not in the first
  // store's copy.
  TCryptedConfig other = Open();
  other.WriteString(L"Trusted", L"F0", L"c:\\kept.exe");
  // Amend reads the file again, applies the change to that fresh copy and writes, so the other
  // writer's F0 is kept.
  store.Amend([](TCryptedConfig& fresh) { fresh.SetInteger(kSectionCommon, kKeyAlerts, 0); });
  EXPECT_EQ(Plain(), "[Common]\r\nAlerts=0\r\n\r\n[Trusted]\r\nF0=c:\\kept.exe\r\n\r\n");
  // A file that cannot be read: nothing is written.
  p.files.failing[kTestFile] = 32;
  const std::vector<uint8_t> before = File();
  EXPECT_THROW(store.Amend([](TCryptedConfig& fresh) { fresh.SetInteger(kSectionCommon, kKeyAlerts, 1); }),
               TFileError);
  p.files.failing.clear();
  EXPECT_EQ(File(), before);
}

// The beforeMove hook runs before each move of staged bytes into place. Each of its first
// writesBetween calls overwrites the file, and Amend then starts again from a new reading, so the
// change is applied one more time than there were writes between: one write gives two changes and
// a file with w1. When every one of the kAmendAttempts moves meets a write, Amend raises and the
// other writer's last text stays.
TEST_F(Store, AmendLosesNoWriteThatCameBetweenItsReadingAndItsMove) {
  struct Case {
    const char* name;
    int writesBetween;  // by the other writer, one before each of the first moves
    int changes;        // how often the caller's change is applied
    bool written;
    std::string plain;  // the file afterwards
  } cases[] = {
      {"nobody else writes", 0, 1, true, "[Common]\r\nAlerts=0\r\n\r\n"},
      {"the service writes once", 1, 2, true,
       "[Common]\r\nAlerts=0\r\n\r\n[Trusted]\r\nF0=c:\\w1.exe\r\n\r\n"},
      {"the service writes three times", 3, 4, true,
       "[Common]\r\nAlerts=0\r\n\r\n[Trusted]\r\nF0=c:\\w3.exe\r\n\r\n"},
      {"the service writes at every move", TCryptedConfig::kAmendAttempts, TCryptedConfig::kAmendAttempts, false,
       "[Common]\r\nAlerts=1\r\n\r\n[Trusted]\r\nF0=c:\\w5.exe\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a missing file and an empty log, with no hook set while the store is
    // opened and written.
    p.files.files.erase(kTestFile);
    p.files.beforeMove = nullptr;
    test::CapturedLog().clear();
    TCryptedConfig store = Open();
    store.WriteInteger(kSectionCommon, kKeyAlerts, 1);
    // The service writes its own list while the client's new text is on its way.
    int writes = 0;
    p.files.beforeMove = [&](const std::wstring&) {
      // After writesBetween writes the hook does nothing, so the next move goes through.
      if (writes == c.writesBetween) return;
      ++writes;
      File() = test::Encrypted("[Common]\r\nAlerts=1\r\n\r\n[Trusted]\r\nF0=c:\\w" + std::to_string(writes) +
                               ".exe\r\n\r\n");
    };
    int changes = 0;
    const auto change = [&](TCryptedConfig& fresh) {
      ++changes;
      fresh.SetInteger(kSectionCommon, kKeyAlerts, 0);
    };
    if (c.written) {
      EXPECT_NO_THROW(store.Amend(change));
    } else {
      EXPECT_THROW(store.Amend(change), TFileError);
    }
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(Plain(), c.plain);
    EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyAlerts, -1), c.written ? 0 : 1) << "the copy is the file's";
  }
}

// A file with the FF FE mark is read as UTF-16. Writing keeps the mark and the encoding, and adds
// the blank line that closes the section.
TEST_F(Store, Utf16TextStaysUtf16WithItsMark) {
  std::vector<uint8_t> plain{0xFF, 0xFE};
  EncodeUtf16(L"[Trusted]\r\nF0=c:\\\u0416.exe\r\n", false, plain);
  FileCipher(kSettingsPassPhrase).Encrypt(plain);
  File() = plain;
  TCryptedConfig store = Open();
  EXPECT_EQ(store.ReadString(L"Trusted", L"F0", L""), L"c:\\\u0416.exe");
  store.WriteString(L"Trusted", L"F1", L"c:\\\u4e2d.exe");
  std::vector<uint8_t> expected{0xFF, 0xFE};
  EncodeUtf16(L"[Trusted]\r\nF0=c:\\\u0416.exe\r\nF1=c:\\\u4e2d.exe\r\n\r\n", false, expected);
  FileCipher(kSettingsPassPhrase).Encrypt(expected);
  EXPECT_EQ(File(), expected);
}

TEST_F(Store, EraseSectionRemovesItWithItsKeys) {
  // The text has no blank lines between sections. The rewritten file below has one, so the store
  // writes its own layout whatever layout it read.
  File() = test::Encrypted("[Common]\r\nAlerts=0\r\n[Trusted]\r\nCount=1\r\nF0=x\r\n");
  TCryptedConfig store = Open();
  // The section name matches without regard to case, and every key in the section goes with it.
  store.EraseSection(L"trusted");
  EXPECT_EQ(Plain(), "[Common]\r\nAlerts=0\r\n\r\n");
  EXPECT_EQ(store.ReadString(L"Trusted", L"F0", L"none"), L"none");
}

TEST_F(Store, ReloadSeesOtherWritersAndKeepsTheCopyWhenItFails) {
  TCryptedConfig store = Open();
  store.WriteInteger(kSectionCommon, kKeyAlerts, 0);
  // The file is changed behind the store's back. Only Reload brings the change into the copy.
  File() = test::Encrypted("[Common]\r\nAlerts=1\r\nItemsAtDB=12\r\n");
  store.Reload();
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyItemsAtDB, 0), 12);
  p.files.failing[kTestFile] = 32;
  // A failed reload raises and logs, and the copy read before it is kept.
  EXPECT_THROW(store.Reload(), TFileError);
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyItemsAtDB, 0), 12);
  EXPECT_FALSE(test::CapturedLog().empty());
}

TEST_F(Store, FailedWriteRaisesLogsAndLeavesTheFileWhole) {
  TCryptedConfig store = Open();
  store.WriteInteger(kSectionCommon, kKeyAlerts, 0);
  const std::vector<uint8_t> before = File();
  p.files.failing[kTestFile] = 32;  // in use beyond the retry time
  try {
    store.WriteInteger(kSectionCommon, kKeyRedAlerts, 0);
    ADD_FAILURE() << "the write must raise";
  } catch (const TFileError& e) {
    EXPECT_EQ(e.Code(), 32);
  }
  ASSERT_EQ(test::CapturedLog().size(), 1u);
  // The single log entry begins with the method's name, followed by ": " as CaptureLog joins them.
  EXPECT_EQ(test::CapturedLog()[0].rfind(L"TCryptedConfig.UpdateFile: ", 0), 0u);
  EXPECT_EQ(File(), before);
  p.files.failing.clear();
  store.UpdateFile();  // the change waited in memory
  EXPECT_EQ(Plain(), "[Common]\r\nAlerts=0\r\nRedAlerts=0\r\n\r\n");
}

TEST_F(Store, FileThatCannotBeCreatedLeavesNoStore) {
  // The file cannot be created, so the constructor raises after logging once.
  p.files.failing[kTestFile] = 5;
  EXPECT_THROW(Open(), TFileError);
  EXPECT_EQ(test::CapturedLog().size(), 1u);
}

TEST_F(Store, UnreadableFileIsKeptOnceBeforeItIsReplaced) {
  const std::vector<uint8_t> garbage = test::Bytes("[Common]\r\nAlerts=0\r\n");  // never encrypted
  File() = garbage;
  TCryptedConfig store = Open();
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyAlerts, kDefaultAlerts), 1);
  EXPECT_EQ(File(), garbage);  // opening keeps it
  store.WriteInteger(L"Trusted", L"Count", 0);
  const std::wstring kept = kTestFile + L".unreadable";
  // Before the first replacement, the original bytes are copied to FILE.unreadable.
  EXPECT_EQ(p.files.files[kept], garbage);
  EXPECT_EQ(Plain(), "[Trusted]\r\nCount=0\r\n\r\n");
  store.WriteInteger(L"Trusted", L"Count", 1);
  // A later write does not copy again, because the kept file has been replaced only once.
  EXPECT_EQ(p.files.replaced[kept], 1);  // once
}

TEST_F(Store, LastUpdateRoundTripsInTheRegionalFormatOnly) {
  TCryptedConfig store = Open();
  // OleDateFromParts returns a value that must be dereferenced. The date given here is valid, so
  // dereferencing it is sound.
  const double when = *OleDateFromParts({2023, 12, 25, 14, 30, 5, 0});
  store.WriteDateTime(kSectionCommon, kKeyLastUpdate, when);
  // The test platform's default formats write the day first, then month and year, then a 24-hour
  // time.
  EXPECT_EQ(Plain(), "[Common]\r\nLastUpdate=25.12.2023 14:30:05\r\n\r\n");
  EXPECT_EQ(store.LastUpdate(), when);
  p.regional.formats = EnglishDateTimeFormats(L"M/d/yyyy", L"h:mm:ss tt");
  // The stored text no longer parses under the new formats, so LastUpdate falls back to the
  // platform's now.
  EXPECT_EQ(store.LastUpdate(), p.regional.now);  // written under other formats: now
  store.WriteDateTime(kSectionCommon, kKeyLastUpdate, when);
  // Written again, the date follows the new month-first, 12-hour format and reads back as the same
  // value.
  EXPECT_EQ(store.ReadString(kSectionCommon, kKeyLastUpdate, L""), L"12/25/2023 2:30:05 PM");
  EXPECT_EQ(store.LastUpdate(), when);
}

}  // namespace
}  // namespace velm
