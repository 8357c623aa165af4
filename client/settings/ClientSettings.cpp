// The parts of the store and the lists that use the running system's layer:
// the client's one store and the defaults that reach for it.
#include <memory>
#include <optional>
#include <stdexcept>

#include "client/settings/BWListsRoutines.h"
#include "client/settings/CryptedConfig.h"

namespace velm {
namespace {

struct ConfigSlot {
  std::unique_ptr<TCryptedConfig> store;
  std::optional<std::wstring> fileName;  // set by OpenConfig
};

ConfigSlot& ConfigInstance() {
  static ConfigSlot slot;
  return slot;
}

// Opens the store on the slot's file; a failure is logged (the store logs the
// system's error) and raised.
TCryptedConfig& OpenStore(ConfigSlot& slot) {
  slot.store = std::make_unique<TCryptedConfig>(*slot.fileName);
  return *slot.store;
}

}  // namespace

TCryptedConfig::TCryptedConfig(std::wstring fileName)
    : TCryptedConfig(std::move(fileName), SystemSettingsPlatform()) {}

bool OpenConfig(std::wstring fileName) {
  ConfigSlot& slot = ConfigInstance();
  slot.store.reset();
  slot.fileName = std::move(fileName);
  try {
    OpenStore(slot);
    return true;
  } catch (const TFileError&) {
    SystemSettingsPlatform().log(
        L"The settings store could not be opened; defaults apply until it is next used", L"OpenConfig");
    return false;
  }
}

TCryptedConfig& Config() {
  ConfigSlot& slot = ConfigInstance();
  if (slot.store) return *slot.store;
  if (!slot.fileName) throw std::logic_error("the settings store is not open yet");
  // Not opened at start (a lock held at logon, say): try again now; a file
  // that still cannot be read raises its error to this caller, and nothing
  // is ever written over a file the store could not read.
  return OpenStore(slot);
}

bool CalcFileChecksums(const std::wstring& fileName, int32_t& firstChecksum, int32_t& secondChecksum) {
  return CalcFileChecksums(SystemSettingsPlatform().files, fileName, firstChecksum, secondChecksum);
}

}  // namespace velm
