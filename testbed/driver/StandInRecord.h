#pragma once
// The stand-in driver's record file as C++ values: parsing its bytes, picking
// entries, and turning them into lines a person can read. No Win32 here, so
// it builds and is tested natively too.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/driver/StandInProtocol.h"

namespace velm::standin {

enum class EntryKind : uint32_t {
  Open = VELM_STANDIN_ENTRY_OPEN,
  Close = VELM_STANDIN_ENTRY_CLOSE,
  Control = VELM_STANDIN_ENTRY_CONTROL,
};

inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusAccessDenied = 0xC0000022;
inline constexpr uint32_t kStatusInvalidDeviceRequest = 0xC0000010;
inline constexpr uint32_t kStatusBufferTooSmall = 0xC0000023;

struct RecordEntry {
  EntryKind kind = EntryKind::Open;
  uint32_t code = 0;     // control code; 0 for opens and closes
  uint32_t status = 0;   // NTSTATUS the driver completed the request with
  bool refused = false;  // failed on purpose (RefuseNext, DenyOpens)
  uint32_t inputLength = 0;
  uint32_t outputLength = 0;
  uint32_t information = 0;    // bytes returned
  std::vector<uint8_t> input;  // input bytes as the driver received them

  bool operator==(const RecordEntry&) const = default;
};

struct ParsedRecord {
  std::vector<RecordEntry> entries;  // every whole entry before any damage
  std::string error;                 // empty when all bytes were whole entries
  bool cutOff = false;               // the damage is a last entry cut short
};

// Parses a record file. Damage (unknown kind, flags, a cut entry) stops the
// parse; the entries before it are kept and `error` says where it stopped.
ParsedRecord ParseRecord(std::span<const uint8_t> bytes);

// The bytes the driver writes for `entry` (the inverse of ParseRecord).
std::vector<uint8_t> EncodeEntry(const RecordEntry& entry);

// True for the control codes the deliverables send.
bool IsProductCode(uint32_t code);

// Control entries with a product code, in record order.
std::vector<RecordEntry> ProductControls(std::span<const RecordEntry> entries);

// Control entries with exactly this code, in record order.
std::vector<RecordEntry> ControlsWithCode(std::span<const RecordEntry> entries, uint32_t code);

// One readable line: "open", "IOCTL_REGISTER_PROCESS pid=1234 kind=0x40",
// "IOCTL_SET_CONFIG 37260 bytes", "control 0x00226A8C 2 bytes: 01 02", each
// followed by " refused (0xC0000010)" or " failed (...)" where it applies.
std::string DescribeEntry(const RecordEntry& entry);
std::vector<std::string> DescribeRecord(std::span<const RecordEntry> entries);

// "0a0B ff" or "0a0bff" -> bytes; nullopt for odd digit counts or non-hex.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text);

// "12", "0x1F" -> the number; nullopt for anything else or above 32 bits.
std::optional<uint32_t> ParseU32(std::string_view text);

// A Unix path as Wine's Z: drive shows it ("/tmp/a.sys" -> L"Z:\\tmp\\a.sys");
// anything else (already a Windows path) is only widened. Only ASCII paths
// are handled; others give nullopt.
std::optional<std::wstring> WinePath(std::string_view path);

// Under Wine a program's open of "\\.\Velmora" first looks for an entry
// "velmora" in the prefix's dosdevices folder. A directory there makes the
// open fail with access denied (error 5) while the driver runs on. This is
// that directory's path, for the prefix folder given as a Unix path.
std::optional<std::wstring> DenyMarkerPath(std::string_view winePrefix);

}  // namespace velm::standin
