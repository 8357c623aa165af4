// The store on real files through the system's own layer (POSIX natively,
// Win32 under Wine): creation, untouched files, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "client/settings/CryptedConfig.h"
#include "client/settings/SettingsFileSteps.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

// Settings text in the shape the store writes: CRLF lines, with a blank line after each section.
// At 132 bytes, the truncated case keeps 132 / 2 + 3 = 69 of them, which ends one byte into the
// FC1 line, so the F0 line lies wholly in what is kept.
const std::string kSettingsText =
    "[Trusted]\r\nCount=2\r\nF0=c:\\tools\\app.exe\r\nFC0=1\r\nSC0=2\r\nF1=c:\\b.exe\r\nFC1=3\r\nSC1="
    "4\r\n\r\n"
    "[Common]\r\nAlerts=0\r\nRedAlerts=0\r\nItemsAtDB=7\r\n\r\n";

// Each read passes the catalogue default, so the expected numbers pin the defaults themselves.
// With no stored date, LastUpdate must lie within one minute of Now, since 1/1440 of a day is a
// minute in OLE date units.
void ExpectCatalogueDefaults(const TCryptedConfig& store) {
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyAlerts, kDefaultAlerts), 1);
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyRedAlerts, kDefaultRedAlerts), 1);
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyItemsAtDB, kDefaultItemsAtDB), 354665);
  EXPECT_LT(std::fabs(store.LastUpdate() - store.Now()), 1.0 / 1440);
}

// Opening creates both missing folders and an empty file. The first write then stores exactly the
// encrypted INI text of its one key, a fresh store reads that key back, and no .tmp file is left
// beside the settings file.
TEST(StoreFiles, MissingFoldersAndFileAreCreatedAndFirstWriteIsPlainTextLong) {
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"a/b/Velmora/settings.dat");
  TCryptedConfig store(file);
  EXPECT_TRUE(test::ReadAllBytes(file).empty());
  ExpectCatalogueDefaults(store);
  store.WriteInteger(kSectionCommon, kKeyAlerts, 0);
  const std::string text = "[Common]\r\nAlerts=0\r\n\r\n";
  EXPECT_EQ(test::ReadAllBytes(file), test::Encrypted(text));
  EXPECT_EQ(TCryptedConfig(file).ReadInteger(kSectionCommon, kKeyAlerts, 1), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.Path(L"a/b/Velmora/settings.dat.tmp")));
}

// Neither opening, reloading nor closing the store may write. Both the bytes and the last write
// time must match what was there before.
TEST(StoreFiles, OpenAndCloseLeaveTheBytesUnchanged) {
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  test::WriteAllBytes(file, test::Encrypted(kSettingsText));
  const auto before = std::filesystem::last_write_time(std::filesystem::path(file));
  {
    TCryptedConfig store(file);
    store.Reload();
  }
  EXPECT_EQ(test::ReadAllBytes(file), test::Encrypted(kSettingsText));
  EXPECT_EQ(std::filesystem::last_write_time(std::filesystem::path(file)), before);
}

// One row of the damaged-file table. The bytes callable builds the file content when the test
// runs.
struct DamagedFile {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;
  bool unreadable;  // holds no settings: defaults, and kept before the first write
};

class StoreDamagedFiles : public testing::TestWithParam<DamagedFile> {};

TEST_P(StoreDamagedFiles, OpensWithDefaultsAndLosesNothingOnTheFirstWrite) {
  const DamagedFile& c = GetParam();
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  const std::vector<uint8_t> original = c.bytes();
  test::WriteAllBytes(file, original);

  // Opening a damaged file must not raise. It shows the defaults and leaves the bytes untouched
  // until something is written.
  TCryptedConfig store(file);
  ExpectCatalogueDefaults(store);
  EXPECT_EQ(test::ReadAllBytes(file), original);

  // On the first write, an unreadable file's original bytes are first copied to FILE.unreadable. A
  // readable one, truncated or empty, is simply replaced.
  store.WriteInteger(L"Trusted", L"Extra", 1);
  const std::wstring kept = file + L".unreadable";
  if (c.unreadable) {
    EXPECT_EQ(test::ReadAllBytes(kept), original);
  } else {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(kept)));
  }
  TCryptedConfig again(file);
  EXPECT_EQ(again.ReadInteger(L"Trusted", L"Extra", 0), 1);
  // F0 was read from the kept part when the store opened, so it is written out again together with
  // the new key.
  if (std::string(c.name) == "truncated") {  // what survived the cut survives the write
    EXPECT_EQ(again.ReadString(L"Trusted", L"F0", L""), L"c:\\tools\\app.exe");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreDamagedFiles,
    testing::Values(DamagedFile{"truncated",
                                [] {
                                  auto b = test::Encrypted(kSettingsText);
                                  // The cipher keeps the length of the text, so cutting the
                                  // encrypted bytes cuts the plain text at the same offset.
                                  b.resize(b.size() / 2 + 3);
                                  return b;
                                },
                                false},
                    DamagedFile{"random_bytes", [] { return test::RandomBytes(4099, 99); }, true},
                    DamagedFile{"plain_text_ini", [] { return test::Bytes(kSettingsText); }, true},
                    DamagedFile{"zero_length", [] { return std::vector<uint8_t>{}; }, false},
                    DamagedFile{"three_megabytes", [] { return test::RandomBytes(3u << 20, 50); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreFiles, AFileLargerThanAnySettingsRaisesAndStaysAsItWas) {
  // Real settings are a few KB; a file this large is refused before it is read.
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  // One byte over the cap, so the size alone decides and the content never matters.
  const std::vector<uint8_t> large = test::RandomBytes(static_cast<size_t>(kMaxSettingsFileSize) + 1, 7);
  test::WriteAllBytes(file, large);
  try {
    TCryptedConfig store(file);
    ADD_FAILURE() << "a file over the cap must not open";
  } catch (const TFileError& e) {
    EXPECT_EQ(e.Code(), kErrorFileTooLarge);
  }
  // Pins the cap at 8 MiB at most.
  EXPECT_LE(kMaxSettingsFileSize, 8u << 20) << "a few MB at most: the shipped client is 32-bit";
  EXPECT_EQ(test::ReadAllBytes(file), large);
  // A refused file is neither replaced nor copied aside as unreadable.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file + L".unreadable")));
}

TEST(StoreFiles, ReadOnlyFileRaisesOnWriteAndStaysAsItWas) {
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  test::WriteAllBytes(file, test::Encrypted(kSettingsText));
  test::SetReadOnly(file, true);
  TCryptedConfig store(file);
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyItemsAtDB, 0), 7);
  try {
    // The write raises, yet the new value stays in the store's copy, as the read at the end of the
    // test shows.
    store.WriteInteger(kSectionCommon, kKeyAlerts, 1);
    ADD_FAILURE() << "writing a read-only file must raise";
  } catch (const TFileError& e) {
    EXPECT_NE(e.Code(), 0);
    EXPECT_NE(e.Text().find(file), std::wstring::npos) << ToUtf8(e.Text());
  }
  EXPECT_EQ(test::ReadAllBytes(file), test::Encrypted(kSettingsText));
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyAlerts, 0), 1);  // kept in memory
  test::SetReadOnly(file, false);
  // Once the file is writable again, UpdateFile writes the change that waited in memory.
  store.UpdateFile();
  EXPECT_EQ(TCryptedConfig(file).ReadInteger(kSectionCommon, kKeyAlerts, 0), 1);
}

// The files in the folder, by name.
std::vector<std::wstring> FolderFiles(const test::TempFolder& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Root()))
    names.push_back(entry.path().filename().wstring());
  // Sorted so that comparisons do not depend on the order the directory lists its entries.
  std::sort(names.begin(), names.end());
  return names;
}

// ReplaceSettingsFileIf stages the new bytes beside the file and asks the predicate once. It moves
// them into place only on true and removes the staged copy otherwise; the return value tells
// whether the move took place.
TEST(StoreFiles, TheNewTextMovesInOnlyWhileTheFileIsAsRead) {
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  test::WriteAllBytes(file, test::Bytes("old"));
  // Asked once the new bytes are on disk beside the file: another writer
  // comes in, and nothing moves over its bytes.
  int asked = 0;
  EXPECT_FALSE(ReplaceSettingsFileIf(file, test::Bytes("mine"), [&] {
    ++asked;
    test::WriteAllBytes(file, test::Bytes("theirs"));
    return false;
  }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(test::ReadAllBytes(file), test::Bytes("theirs"));
  EXPECT_EQ(FolderFiles(folder), std::vector<std::wstring>{L"settings.dat"}) << "the staged bytes are gone";
  EXPECT_TRUE(ReplaceSettingsFileIf(file, test::Bytes("mine"), [] { return true; }));
  EXPECT_EQ(test::ReadAllBytes(file), test::Bytes("mine"));
  EXPECT_EQ(FolderFiles(folder), std::vector<std::wstring>{L"settings.dat"});
  // A read-only file raises before anything is written or asked.
  test::SetReadOnly(file, true);
  asked = 0;
  // The predicate counts its calls, so asked staying 0 proves the raise came before the question.
  EXPECT_THROW(ReplaceSettingsFileIf(file, test::Bytes("new"), [&] { return ++asked > 0; }), TFileError);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(test::ReadAllBytes(file), test::Bytes("mine"));
  EXPECT_EQ(FolderFiles(folder), std::vector<std::wstring>{L"settings.dat"});
  test::SetReadOnly(file, false);

  // The store's Amend through the system's files.
  test::WriteAllBytes(file, test::Encrypted(kSettingsText));
  TCryptedConfig store(file);
  // Amend applies the change to a fresh reading of the file. ItemsAtDB=7, which the store never
  // set, therefore survives beside Alerts=1.
  store.Amend([](TCryptedConfig& fresh) { fresh.SetInteger(kSectionCommon, kKeyAlerts, 1); });
  EXPECT_EQ(TCryptedConfig(file).ReadInteger(kSectionCommon, kKeyAlerts, 0), 1);
  EXPECT_EQ(TCryptedConfig(file).ReadInteger(kSectionCommon, kKeyItemsAtDB, 0), 7);
  EXPECT_EQ(FolderFiles(folder), std::vector<std::wstring>{L"settings.dat"});
}

}  // namespace
}  // namespace velm
