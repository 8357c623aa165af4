#pragma once
// One-shot commands to the protection driver for the short-lived programs
// (installer, debug switch): open, send one command, close. Failures are only
// logged; the caller is never told.
#include <cstdint>
#include <string_view>

namespace velm {

void SendCommandDevice(std::wstring_view devicePath, uint32_t code, const void* inBuffer, uint32_t inSize);
void SendCommand(std::wstring_view devicePath, uint32_t code);

// The 17 records of the registration series, one command each.
void RegisterProcessDevice(std::wstring_view devicePath, uint32_t processId);

// RegisterProcessDevice("\\.\" + driverName, id of this process).
void RegisterCurrentProcess(std::wstring_view driverName);

}  // namespace velm
