// Crash safety: a helper saves the store over and over and is killed by its
// process id at random moments. After every kill the file must decrypt to one
// whole save (the last one or the one before), saves never go backwards, and
// no file in the folder holds plain text. VELM_CRASH_KILLS sets the number of
// kills (the reliability run uses 250; see tools/velmcfg/README.md).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "client/settings/IniText.h"
#include "client/settings/IntegerText.h"
#include "shared/WinHandle.h"
#include "testbed/support/TestSupport.h"
#include "tests/settings/SerialSaves.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

int KillCount() {
  const char* text = std::getenv("VELM_CRASH_KILLS");
  return text ? std::max(1, std::atoi(text)) : 5;
}

// The save the file holds: 0 for the empty file before the first save, -1
// for anything that is not exactly one whole save.
int32_t SerialOf(const std::vector<uint8_t>& file) {
  if (file.empty()) return 0;
  const std::string plain = test::Decrypted(file);
  const IniFile ini = IniFile::ParseText(FromUtf8(plain));
  const std::wstring* serial = ini.Find(kSectionCommon, test::kKeySerial);
  const auto value = serial ? ParseInteger(*serial) : std::nullopt;
  return value && plain == test::SerialText(*value) ? *value : -1;
}

void ExpectNoPlainTextIn(const test::TempFolder& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder.Root())) {
    const std::vector<uint8_t> bytes = test::ReadAllBytes(entry.path().wstring());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("Serial="), std::string::npos) << entry.path().string();
    EXPECT_EQ(text.find("[Trusted]"), std::string::npos) << entry.path().string();
  }
}

TEST(CrashSafety, KilledSaverLeavesTheOldOrTheNewFileAndNoPlainText) {
  const int kills = KillCount();
  const unsigned seed = std::random_device{}();
  std::printf("%d kills, seed %u\n", kills, seed);
  std::mt19937 random(seed);
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  int32_t lastSerial = 0;
  for (int kill = 0; kill < kills; ++kill) {
    test::ChildProcess saver(test::BinFolder() + L"settings_helper.exe", L"save-loop \"" + file + L"\"");
    // Wait until this run saves, checking every text seen on the way.
    for (int poll = 0; poll < 3000; ++poll) {
      const auto bytes = test::ReadFileBytes(file);
      const int32_t serial = bytes ? SerialOf({bytes->begin(), bytes->end()}) : 0;
      ASSERT_GE(serial, 0) << "a reader saw a partial file";
      if (serial > lastSerial) break;
      ::Sleep(10);
    }
    ::Sleep(random() % 120);
    {
      UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, saver.pid()));
      ASSERT_TRUE(process) << "saver " << saver.pid() << " is gone";
      ASSERT_TRUE(::TerminateProcess(process.get(), 9));
      ::WaitForSingleObject(process.get(), 10000);
    }
    const int32_t serial = SerialOf(test::ReadAllBytes(file));
    ASSERT_GE(serial, lastSerial) << "kill " << kill << ": the file is not one whole save, or went back";
    ASSERT_GT(serial, 0) << "kill " << kill << ": nothing was ever saved";
    ExpectNoPlainTextIn(folder);
    lastSerial = serial;
  }
  std::printf("%d saves survived %d kills\n", lastSerial, kills);
}

// The same for the options window's OK: every kill leaves one whole OK (the
// switches, both lists and the reminder of one press), never a mix.
int32_t OkSerialOfFile(const std::vector<uint8_t>& file) {
  if (file.empty()) return 0;
  const std::string plain = test::Decrypted(file);
  const int32_t serial = test::OkSerialOf(plain);
  return serial > 0 && plain == test::OkSerialText(serial) ? serial : -1;
}

TEST(CrashSafety, KilledOkLeavesTheOldOrTheNewWholeState) {
  const int kills = KillCount();
  const unsigned seed = std::random_device{}();
  std::printf("%d kills during OK, seed %u\n", kills, seed);
  std::mt19937 random(seed);
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  int32_t lastSerial = 0;
  for (int kill = 0; kill < kills; ++kill) {
    test::ChildProcess saver(test::BinFolder() + L"settings_helper.exe", L"ok-loop \"" + file + L"\"");
    for (int poll = 0; poll < 3000; ++poll) {
      const auto bytes = test::ReadFileBytes(file);
      const int32_t serial = bytes ? OkSerialOfFile({bytes->begin(), bytes->end()}) : 0;
      ASSERT_GE(serial, 0) << "a reader saw a partial OK";
      if (serial > lastSerial) break;
      ::Sleep(10);
    }
    ::Sleep(random() % 120);
    {
      UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, saver.pid()));
      ASSERT_TRUE(process) << "saver " << saver.pid() << " is gone";
      ASSERT_TRUE(::TerminateProcess(process.get(), 9));
      ::WaitForSingleObject(process.get(), 10000);
    }
    const int32_t serial = OkSerialOfFile(test::ReadAllBytes(file));
    ASSERT_GE(serial, lastSerial) << "kill " << kill << ": the file is not one whole OK, or went back";
    ASSERT_GT(serial, 0) << "kill " << kill << ": nothing was ever saved";
    ExpectNoPlainTextIn(folder);
    lastSerial = serial;
  }
  std::printf("%d OKs survived %d kills\n", lastSerial, kills);
}

}  // namespace
}  // namespace velm
