/*
 * Builds the saves of the crash test and the plain texts they must leave. SaveSerial and
 * SaveOkSerial write through a TCryptedConfig. SerialText and OkSerialText rebuild the expected
 * text, so a decrypted file can be compared whole. SerialText sets the same keys on a bare
 * IniFile, while OkSerialText runs SaveOkSerial on a fresh store. OkSerialOf reads only FC0 to
 * guess the serial, and the caller then checks the whole text against OkSerialText.
 */
#include "tests/settings/SerialSaves.h"

#include "client/settings/BWListsRoutines.h"
#include "client/settings/IntegerText.h"
#include "client/settings/OptionsLogic.h"
#include "tests/settings/TestPlatform.h"

namespace velm::test {
namespace {

constexpr size_t kEntries = 100;

// Every path and checksum names the save: in save 7, entry 3 is "c:\save 7\program3.exe" with
// checksums {7, 3}.
BWList SerialList(int32_t serial) {
  BWList list;
  for (size_t k = 0; k < kEntries; ++k)
    list.push_back({L"c:\\save " + std::to_wstring(serial) + L"\\program" + std::to_wstring(k) + L".exe",
                    {serial, static_cast<int32_t>(k)}});
  return list;
}

}  // namespace

void SaveSerial(TCryptedConfig& store, int32_t serial) {
  store.SetInteger(kSectionCommon, kKeySerial, serial);
  SaveBWList(kTrustedSection, SerialList(serial), store);
}

// Sets the keys in the order SaveSerial leaves them: Serial in Common, then Count, then F, FC and
// SC for each entry, so the texts match byte for byte.
std::string SerialText(int32_t serial) {
  IniFile ini;
  ini.Set(kSectionCommon, kKeySerial, std::to_wstring(serial));
  const BWList list = SerialList(serial);
  ini.Set(kTrustedSection, kKeyCount, std::to_wstring(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    ini.Set(kTrustedSection, ListKey(L"F", i), list[i].Path);
    ini.Set(kTrustedSection, ListKey(L"FC", i), std::to_wstring(list[i].Checksums.FirstChecksum));
    ini.Set(kTrustedSection, ListKey(L"SC", i), std::to_wstring(list[i].Checksums.SecondChecksum));
  }
  return ToUtf8(ini.Text());
}

namespace {

// For serial 7: protection off (7 is odd), scanning on (7 % 3 = 1), 27 allow entries and a
// reminder of 7. Entry 0's first checksum is the serial itself, which is the FC0 that OkSerialOf
// reads.
OptionsChoice OkChoice(int32_t serial) {
  OptionsChoice choice;
  choice.userAccountProtectionOn = serial % 2 == 0;
  choice.autoScanOn = serial % 3 != 0;
  // The allow list grows and shrinks from one OK to the next.
  const size_t entries = 20 + static_cast<size_t>(serial) % 50;
  for (size_t k = 0; k < entries; ++k)
    choice.trusted.push_back(
        {L"c:\\ok " + std::to_wstring(serial) + L"\\program" + std::to_wstring(k) + L".exe",
         {k == 0 ? serial : static_cast<int32_t>(k), serial}});
  choice.notTrusted = {{L"c:\\denied " + std::to_wstring(serial) + L".exe", {serial, -serial}}};
  choice.remindPeriod = serial % 10;
  return choice;
}

}  // namespace

void SaveOkSerial(TCryptedConfig& store, int32_t serial) {
  // Shown as stored, with both switches and the reminder the other way: the
  // save writes every value and replaces both lists.
  OptionsChoice shown = StoredChoice(store);
  const OptionsChoice now = OkChoice(serial);
  shown.userAccountProtectionOn = !now.userAccountProtectionOn;
  shown.autoScanOn = !now.autoScanOn;
  // -1 lies outside the 0 to 9 range OkChoice uses, so the reminder also differs from the one
  // being saved.
  shown.remindPeriod = -1;
  SaveOptions(store, shown, now);
}

std::string OkSerialText(int32_t serial) {
  TestPlatform p;
  TCryptedConfig store(L"C:\\ok.dat", p.platform);
  SaveOkSerial(store, serial);
  return ToUtf8(store.Contents().Text());
}

int32_t OkSerialOf(const std::string& plain) {
  const IniFile ini = IniFile::ParseText(FromUtf8(plain));
  const std::wstring* first = ini.Find(kTrustedSection, L"FC0");
  const auto value = first ? ParseInteger(*first) : std::nullopt;
  // Any text without a parsable FC0 in the allow list gives -1.
  return value ? *value : -1;
}

}  // namespace velm::test
