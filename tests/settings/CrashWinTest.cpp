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

// The options window's OK: a file is one whole OK (the switches, both lists
// and the reminder of one press), never a mix; -1 otherwise.
int32_t OkSerialOfFile(const std::vector<uint8_t>& file) {
  if (file.empty()) return 0;
  const std::string plain = test::Decrypted(file);
  const int32_t serial = test::OkSerialOf(plain);
  return serial > 0 && plain == test::OkSerialText(serial) ? serial : -1;
}

// Starts the helper saving in a loop (`mode`) and kills it at a random point
// after each new save, KillCount() times: every reader and every kill must
// find one whole state (`serialOf` > 0) no older than the last, and never
// plain text on disk.
void KillDuringSaves(const wchar_t* mode, int32_t (*serialOf)(const std::vector<uint8_t>&),
                     const char* what) {
  const int kills = KillCount();
  const unsigned seed = std::random_device{}();
  std::printf("%d kills during %s, seed %u\n", kills, what, seed);
  std::mt19937 random(seed);
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  int32_t lastSerial = 0;
  for (int kill = 0; kill < kills; ++kill) {
    test::ChildProcess saver(test::BinFolder() + L"settings_helper.exe",
                             std::wstring(mode) + L" \"" + file + L"\"");
    // Wait until this run saves, checking every text seen on the way.
    for (int poll = 0; poll < 3000; ++poll) {
      const auto bytes = test::ReadFileBytes(file);
      const int32_t serial = bytes ? serialOf({bytes->begin(), bytes->end()}) : 0;
      ASSERT_GE(serial, 0) << "a reader saw a partial " << what;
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
    const int32_t serial = serialOf(test::ReadAllBytes(file));
    ASSERT_GE(serial, lastSerial) << "kill " << kill << ": the file is not one whole " << what
                                  << ", or went back";
    ASSERT_GT(serial, 0) << "kill " << kill << ": nothing was ever saved";
    ExpectNoPlainTextIn(folder);
    lastSerial = serial;
  }
  std::printf("%d %s survived %d kills\n", lastSerial, what, kills);
}

TEST(CrashSafety, KilledSaverLeavesTheOldOrTheNewFileAndNoPlainText) {
  KillDuringSaves(L"save-loop", SerialOf, "save");
}

TEST(CrashSafety, KilledOkLeavesTheOldOrTheNewWholeState) {
  KillDuringSaves(L"ok-loop", OkSerialOfFile, "OK");
}

}  // namespace
}  // namespace velm
