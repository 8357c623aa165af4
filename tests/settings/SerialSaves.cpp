#include "tests/settings/SerialSaves.h"

#include "client/settings/BWListsRoutines.h"

namespace velm::test {
namespace {

constexpr size_t kEntries = 100;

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

}  // namespace velm::test
