#pragma once
// The 37260-byte configuration block the driver receives on IOCTL_SET_CONFIG:
// which folders, files and registry keys it guards. Pure: the machine's folder
// prefixes come in through FolderPrefixes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

inline constexpr size_t kConfigurationSize = 37260;
inline constexpr size_t kSlotBytes = 510;
inline constexpr size_t kSlotChars = 254;  // plus the terminating NUL: 255 code units
inline constexpr size_t kPathSlotsOffset = 2068;
inline constexpr size_t kPathSlots = 24;
inline constexpr size_t kKeySlotsOffset = 14308;
inline constexpr size_t kKeySlots = 45;
inline constexpr int32_t kPathsInUse = 19;
static_assert(kPathSlotsOffset + kPathSlots * kSlotBytes == kKeySlotsOffset);
static_assert(kKeySlotsOffset + kKeySlots * kSlotBytes + 2 == kConfigurationSize);

using DriverConfiguration = std::array<uint8_t, kConfigurationSize>;

// The machine-dependent prefixes, asked anew for every slot that uses them.
class FolderPrefixes {
 public:
  virtual ~FolderPrefixes() = default;
  virtual std::u16string WindowsFolder() const = 0;       // no trailing backslash
  virtual std::u16string ClientFolder() const = 0;        // with its trailing backslash
  virtual std::u16string ProgramFilesFolder() const = 0;  // no trailing backslash
};

DriverConfiguration BuildDriverConfiguration(uint32_t processId, const FolderPrefixes& prefixes);

// Copy text and its NUL into a slot; text longer than 254 units is cut there,
// so nothing ever spills into the next slot.
void PutPath(DriverConfiguration& block, size_t slot, std::u16string_view text);
void PutKey(DriverConfiguration& block, size_t slot, std::u16string_view text);

// The registry keys guarded, in slot order.
extern const std::array<std::u16string_view, kKeySlots> kProtectedKeys;

}  // namespace velm
