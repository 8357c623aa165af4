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

// One press of the options window's OK (one settings update): both switches,
// an allow list of 20 to 69 entries (FC0 = serial), a short deny list and the
// reminder, all named by the serial.
void SaveOkSerial(TCryptedConfig& store, int32_t serial);
// The plain text of the file after SaveOkSerial(serial), on an empty store or
// on one that the last write left by SaveOkSerial.
std::string OkSerialText(int32_t serial);
// The serial a plain text of SaveOkSerial names (FC0 of the allow list), or -1.
int32_t OkSerialOf(const std::string& plain);

}  // namespace velm::test
