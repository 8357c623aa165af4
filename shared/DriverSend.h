#pragma once
// One-shot commands to the protection driver for the short-lived programs
// (installer, debug switch): open, send one command, close. Failures are
// logged; a caller that must know whether the driver got a command (the debug
// switch shows the driver's state) looks at the result.
#include <cstdint>
#include <string_view>

namespace velm {

// 0 when the driver took the command; else the system error code of the
// failed open (2 or 132: the driver is not running) or of the refused command.
uint32_t SendCommandDevice(std::wstring_view devicePath, uint32_t code, const void* inBuffer, uint32_t inSize);
uint32_t SendCommand(std::wstring_view devicePath, uint32_t code);

// The driver is not running: the error codes of an open that found no device.
bool DriverNotRunning(uint32_t error);

// The 17 records of the registration series, one command each.
void RegisterProcessDevice(std::wstring_view devicePath, uint32_t processId);

// RegisterProcessDevice("\\.\" + driverName, id of this process).
void RegisterCurrentProcess(std::wstring_view driverName);

}  // namespace velm
