#pragma once
// The saves of the crash test: save number s writes a text that names s in
// every entry, so a file read after a kill shows which save it holds.
#include <cstdint>
#include <string>

#include "client/settings/CryptedConfig.h"

namespace velm::test {

inline constexpr std::wstring_view kKeySerial = L"Serial";

// One save (one file write): "Serial" and a 100-entry allow list.
void SaveSerial(TCryptedConfig& store, int32_t serial);

// The plain text of the file after SaveSerial(serial) on an empty store.
std::string SerialText(int32_t serial);

}  // namespace velm::test
