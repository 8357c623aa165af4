/*
 * Builds the fixed-size byte block the driver is configured with: a 12-byte header of three
 * little-endian 32-bit values (process id, paths in use, key slot count), then 24 path slots and
 * 45 key slots of 510 bytes each, all UTF-16 little-endian. Paths come from a table of prefix kind
 * plus fixed tail, joined with the prefix the FolderPrefixes object returns and lowered; keys are
 * copied as they stand. The block starts all zero, so every unwritten byte, slot terminator and
 * unused slot stays zero.
 */
#include "client/driver/DriverConfiguration.h"

#include <algorithm>

#include "shared/AsciiCase.h"

namespace velm {
namespace {

void PutSlot(DriverConfiguration& block, size_t offset, std::u16string_view text) {
  // Cuts at 254 units so the slot's last two bytes, never written, end it with a NUL; a 300-unit
  // text keeps its first 254.
  text = text.substr(0, std::min(text.size(), kSlotChars));
  for (char16_t c : text) {
    // Low byte first: u'A' (0x0041) becomes 0x41, 0x00.
    block[offset++] = static_cast<uint8_t>(c & 0xFF);
    block[offset++] = static_cast<uint8_t>(c >> 8);
  }
  // The NUL and the rest of the slot are already zero.
}

void PutU32(DriverConfiguration& block, size_t offset, uint32_t value) {
  // Little-endian: 19 is written as 13 00 00 00.
  for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// None means the fixed text is written as it stands, with no folder in front.
enum class Prefix { None, Windows, Client, ProgramFiles };

struct PathEntry {
  Prefix prefix;
  std::u16string_view fixed;
};

// Exactly kPathsInUse entries fill path slots 0 to 18 in this order; slots 19 to 23 stay zero.
// Windows and ProgramFiles tails start with a backslash because those prefixes have none, while
// Client tails have none because the client folder ends in one.
constexpr std::array<PathEntry, kPathsInUse> kProtectedPaths = {{
    {Prefix::None, u"\\microsoft\\network\\connections\\pbk\\"},
    {Prefix::None, u"\\microsoft\\windows\\start menu\\programs\\startup\\"},
    {Prefix::None, u"\\appdata\\roaming\\microsoft\\windows\\start menu\\startup\\"},
    {Prefix::Windows, u"\\inf\\"},
    {Prefix::Windows, u"\\ShellNew\\"},
    {Prefix::Windows, u"\\Fonts\\"},
    {Prefix::Windows, u"\\system32\\"},
    {Prefix::Windows, u"\\explorer.exe"},
    {Prefix::Windows, u"\\regedit.exe"},
    {Prefix::Windows, u"\\notepad.exe"},
    {Prefix::Client, u"VelmClient.exe"},
    {Prefix::Client, u"VelmInstaller.exe"},
    {Prefix::Client, u"Velmora.exe"},
    {Prefix::Client, u"Velmora.sys"},
    {Prefix::Client, u"VelmWelcome.exe"},
    {Prefix::ProgramFiles, u"\\Common Files\\"},
    {Prefix::ProgramFiles, u"\\Microsoft.NET\\"},
    {Prefix::ProgramFiles, u"\\Windows NT\\"},
    {Prefix::ProgramFiles, u"\\Internet Explorer\\"},
}};

// Called once per entry, so each machine prefix is read again for every slot that uses it; an
// empty prefix leaves only the tail.
std::u16string PrefixOf(Prefix p, const FolderPrefixes& prefixes) {
  switch (p) {
    case Prefix::Windows:
      return prefixes.WindowsFolder();
    case Prefix::Client:
      return prefixes.ClientFolder();
    case Prefix::ProgramFiles:
      return prefixes.ProgramFilesFolder();
    case Prefix::None:
      break;
  }
  return {};
}

}  // namespace

const std::array<std::u16string_view, kKeySlots> kProtectedKeys = {
    u"\\software\\microsoft\\command processor",
    u"\\software\\microsoft\\internet explorer\\main",
    u"\\software\\microsoft\\internet explorer\\searchurl",
    u"\\software\\microsoft\\internet explorer\\toolbar",
    u"\\software\\microsoft\\internet explorer\\urlsearchhooks",
    u"\\software\\microsoft\\windows nt\\currentversion\\windows\\load",
    u"\\software\\microsoft\\windows nt\\currentversion\\windows\\run",
    u"\\software\\microsoft\\windows nt\\currentversion\\winlogon",
    u"\\software\\microsoft\\windows nt\\currentversion\\explorer\\fileexts\\.exe",
    u"\\software\\microsoft\\windows nt\\currentversion\\internet settings",
    u"\\software\\microsoft\\windows nt\\currentversion\\policies\\explorer",
    u"\\software\\microsoft\\windows nt\\currentversion\\policies\\system",
    u"\\software\\microsoft\\windows nt\\currentversion\\run",
    u"\\software\\microsoft\\windows nt\\currentversion\\runonce",
    u"\\software\\microsoft\\windows nt\\currentversion\\runservicesonce",
    u"\\software\\policies\\microsoft\\windows\\system\\scripts",
    u"\\software\\microsoft\\driver signing",
    u"\\software\\microsoft\\internet explorer\\abouturls",
    u"\\software\\microsoft\\internet explorer\\explorer bars",
    u"\\software\\microsoft\\internet explorer\\searchurl",
    u"\\software\\microsoft\\internet explorer\\styles",
    u"\\software\\microsoft\\windows nt\\currentversion\\drivers32",
    u"\\software\\microsoft\\windows nt\\currentversion\\drivers",
    u"\\software\\microsoft\\windows nt\\currentversion\\windows",
    u"\\software\\microsoft\\windows nt\\currentversion\\winlogon",
    u"\\software\\microsoft\\windows nt\\currentversion\\wow\\boot",
    u"\\software\\microsoft\\windows nt\\currentversion\\wow\\nonwindowsapp",
    u"\\software\\microsoft\\windows nt\\currentversion\\wow\\standard",
    u"\\software\\microsoft\\windows\\currentversion\\explorer\\sharedtaskscheduler",
    u"\\software\\microsoft\\windows\\currentversion\\explorer\\shellexecutehooks",
    u"\\software\\microsoft\\windows\\currentversion\\explorer\\user shell folders",
    u"\\software\\microsoft\\windows\\currentversion\\policies\\explorer",
    u"\\software\\microsoft\\windows\\currentversion\\policies\\explorer\\run",
    u"\\software\\microsoft\\windows\\currentversion\\policies\\system",
    u"\\software\\microsoft\\windows\\currentversion\\run",
    u"\\software\\microsoft\\windows\\currentversion\\runonce",
    u"\\software\\microsoft\\windows\\currentversion\\runonceex",
    u"\\software\\microsoft\\windows\\currentversion\\runservices",
    u"\\software\\microsoft\\windows\\currentversion\\runservicesonce",
    u"\\software\\microsoft\\windows\\currentversion\\shell extensions\\approved",
    u"\\software\\microsoft\\windows\\currentversion\\shellserviceobjectdelayload",
    u"\\software\\microsoft\\windows\\currentversion\\url\\defaultprefix",
    u"\\software\\microsoft\\windows\\currentversion\\url\\prefixes",
    u"\\software\\policies\\microsoft\\windows\\system\\scripts",
    u"\\software\\classes\\",
};

void PutPath(DriverConfiguration& block, size_t slot, std::u16string_view text) {
  // A slot index beyond the slot count is ignored; path slot 3 starts at 2068 + 3 * 510 = 3598.
  if (slot < kPathSlots) PutSlot(block, kPathSlotsOffset + slot * kSlotBytes, text);
}

void PutKey(DriverConfiguration& block, size_t slot, std::u16string_view text) {
  // Key slot 0 starts at 14308, right after the last path slot.
  if (slot < kKeySlots) PutSlot(block, kKeySlotsOffset + slot * kSlotBytes, text);
}

DriverConfiguration BuildDriverConfiguration(uint32_t processId, const FolderPrefixes& prefixes) {
  // Zeroed first: PutSlot relies on it for each terminating NUL and for the unused rest of every
  // slot.
  DriverConfiguration block{};
  PutU32(block, 0, processId);
  PutU32(block, 4, static_cast<uint32_t>(kPathsInUse));
  PutU32(block, 8, static_cast<uint32_t>(kKeySlots));
  for (size_t i = 0; i < kProtectedPaths.size(); ++i) {
    const auto& entry = kProtectedPaths[i];
    PutPath(block, i, AsciiLower(PrefixOf(entry.prefix, prefixes) + std::u16string(entry.fixed)));
  }
  // Keys go in without lowering, one per slot in table order.
  for (size_t i = 0; i < kProtectedKeys.size(); ++i) PutKey(block, i, kProtectedKeys[i]);
  return block;
}

}  // namespace velm
