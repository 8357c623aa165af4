// The parts of the store and the lists that use the running system's layer:
// the client's one store and the defaults that reach for it.
#include <memory>
#include <stdexcept>

#include "BWListsRoutines.h"
#include "CryptedConfig.h"

namespace velm {
namespace {

std::unique_ptr<TCryptedConfig>& ConfigInstance() {
  static std::unique_ptr<TCryptedConfig> instance;
  return instance;
}

}  // namespace

TCryptedConfig::TCryptedConfig(std::wstring fileName)
    : TCryptedConfig(std::move(fileName), SystemSettingsPlatform()) {}

TCryptedConfig& OpenConfig(std::wstring fileName) {
  ConfigInstance() = std::make_unique<TCryptedConfig>(std::move(fileName));
  return *ConfigInstance();
}

TCryptedConfig& Config() {
  if (!ConfigInstance()) throw std::logic_error("the settings store is not open yet");
  return *ConfigInstance();
}

bool CalcFileChecksums(const std::wstring& fileName, int32_t& firstChecksum, int32_t& secondChecksum) {
  return CalcFileChecksums(SystemSettingsPlatform().files, fileName, firstChecksum, secondChecksum);
}

void AddFileToBWList(std::wstring_view fileName, BWList& list, std::wstring_view section) {
  AddFileToBWList(fileName, list, section, Config());
}

}  // namespace velm
