/*
 * Checks the byte block BuildDriverConfiguration makes for the driver from a 32-bit value and
 * three folder prefixes. The expected numbers describe its layout: a 12-byte little-endian header,
 * a zero run, 24 path slots and 45 key slots, and two closing zero bytes. Each slot is 510 bytes
 * and holds NUL-terminated UTF-16LE text. The helpers read the block back byte by byte, so the
 * layout is fixed by the tests rather than taken from the builder. PutPath and PutKey are also
 * exercised directly on a zeroed block.
 */
#include "client/driver/DriverConfiguration.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

// Returns folders in upper and mixed case to test lowercasing. The client folder ends in a
// backslash and the other two do not. windowsCalls is mutable because the overrides are const.
struct FakePrefixes final : FolderPrefixes {
  std::u16string windows = u"C:\\WINDOWS";
  std::u16string client = u"C:\\Program Files\\Velmora\\";
  std::u16string programFiles = u"C:\\Program Files";
  mutable int windowsCalls = 0;
  std::u16string WindowsFolder() const override {
    ++windowsCalls;
    return windows;
  }
  std::u16string ClientFolder() const override { return client; }
  std::u16string ProgramFilesFolder() const override { return programFiles; }
};

// Reads four bytes as a little-endian value. The cast on the top byte keeps a byte of 0x80 or more
// from being shifted into the sign bit of int.
uint32_t U32(const DriverConfiguration& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The NUL-terminated text at the start of a slot.
std::u16string SlotText(const DriverConfiguration& b, size_t offset) {
  std::u16string s;
  // Stops at the first pair of zero bytes at an even offset from the start, and reads each pair as
  // one little-endian UTF-16 unit.
  for (size_t i = offset; b[i] || b[i + 1]; i += 2) s += static_cast<char16_t>(b[i] | b[i + 1] << 8);
  return s;
}
// Slot n starts n * kSlotBytes after its region's offset. With 510-byte slots and path slots at
// 2068, path slot 19 starts at 2068 + 19 * 510 = 11758.
std::u16string Path(const DriverConfiguration& b, size_t slot) {
  return SlotText(b, kPathSlotsOffset + slot * kSlotBytes);
}
std::u16string Key(const DriverConfiguration& b, size_t slot) {
  return SlotText(b, kKeySlotsOffset + slot * kSlotBytes);
}

// Both ends of the range are included.
bool AllZero(const DriverConfiguration& b, size_t from, size_t to) {  // [from, to]
  for (size_t i = from; i <= to; ++i)
    if (b[i]) return false;
  return true;
}

// Every byte after a slot's NUL up to the slot's end is zero.
void ExpectSlotTailsZero(const DriverConfiguration& b, size_t first, size_t count) {
  for (size_t slot = 0; slot < count; ++slot) {
    // end is the byte offset of the text's NUL, at two bytes per unit, so the check covers the NUL
    // and all the padding after it up to the slot's last byte.
    const size_t offset = first + slot * kSlotBytes;
    const size_t end = offset + 2 * SlotText(b, offset).size();
    EXPECT_TRUE(AllZero(b, end, offset + kSlotBytes - 1)) << "slot " << slot;
  }
}

TEST(DriverConfiguration, HeaderAndZeroRegions) {
  FakePrefixes prefixes;
  const auto b = BuildDriverConfiguration(0xA1B2C3D4, prefixes);
  // 37260 is 12 header bytes, plus 2056 zero bytes, plus 69 slots of 510 bytes (35190), plus 2
  // trailing zeros.
  EXPECT_EQ(b.size(), 37260u);
  // The value passed to the builder is stored unchanged in the first four bytes. It is followed by
  // 19 and 45, the numbers of filled path slots and of key slots.
  EXPECT_EQ(U32(b, 0), 0xA1B2C3D4u);
  EXPECT_EQ(U32(b, 4), 19u);
  EXPECT_EQ(U32(b, 8), 45u);
  EXPECT_TRUE(AllZero(b, 12, 2067));
  EXPECT_TRUE(AllZero(b, 11758, 14307));  // path slots 19 to 23
  EXPECT_TRUE(AllZero(b, 37258, 37259));
  ExpectSlotTailsZero(b, kPathSlotsOffset, kPathSlots);
  ExpectSlotTailsZero(b, kKeySlotsOffset, kKeySlots);
  // The seven lookups are for path slots 3 to 9, from inf to notepad.exe.
  EXPECT_EQ(prefixes.windowsCalls, 7) << "looked up anew for every slot that uses it";
}

TEST(DriverConfiguration, PathSlotsAreLowerCasedWithTheirPrefixes) {
  // Prefixes are lowercased together with their fixed parts, so C:\WINDOWS becomes c:\windows. The
  // client folder's own trailing backslash separates it from the file name. The Program Files
  // folder, which has none, is followed by a fixed part that starts with one. Slots 0 to 2 take no
  // prefix.
  const auto b = BuildDriverConfiguration(1, FakePrefixes{});
  struct Case {
    size_t slot;
    std::u16string text;
  } cases[] = {
      {0, u"\\microsoft\\network\\connections\\pbk\\"},
      {2, u"\\appdata\\roaming\\microsoft\\windows\\start menu\\startup\\"},
      {3, u"c:\\windows\\inf\\"},
      {4, u"c:\\windows\\shellnew\\"},
      {9, u"c:\\windows\\notepad.exe"},
      {10, u"c:\\program files\\velmora\\velmclient.exe"},
      {13, u"c:\\program files\\velmora\\velmora.sys"},
      {14, u"c:\\program files\\velmora\\velmwelcome.exe"},
      {15, u"c:\\program files\\common files\\"},
      {16, u"c:\\program files\\microsoft.net\\"},
      {18, u"c:\\program files\\internet explorer\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(Path(b, c.slot), c.text) << c.slot;
  // Slots 19 to 23 are part of the block but stay empty.
  for (size_t slot = 19; slot < kPathSlots; ++slot) EXPECT_TRUE(Path(b, slot).empty());
}

TEST(DriverConfiguration, KeySlotsAsListedWithTheirDuplicates) {
  const auto b = BuildDriverConfiguration(1, FakePrefixes{});
  EXPECT_EQ(Key(b, 0), u"\\software\\microsoft\\command processor");
  EXPECT_EQ(Key(b, 8), u"\\software\\microsoft\\windows nt\\currentversion\\explorer\\fileexts\\.exe");
  EXPECT_EQ(Key(b, 44), u"\\software\\classes\\");
  // Key texts take no prefix, and three keys appear twice, in slots 2 and 19, 7 and 24, and 15 and
  // 43, with both copies kept.
  for (auto [a, c] : {std::pair{2, 19}, {7, 24}, {15, 43}}) EXPECT_EQ(Key(b, a), Key(b, c));
  for (size_t slot = 0; slot < kKeySlots; ++slot) EXPECT_FALSE(Key(b, slot).empty());
}

// Every slot, against the lists as the driver expects them (written out here,
// not taken from the builder), with FakePrefixes' folders.
const std::u16string_view kExpectedPaths[] = {
    u"\\microsoft\\network\\connections\\pbk\\",
    u"\\microsoft\\windows\\start menu\\programs\\startup\\",
    u"\\appdata\\roaming\\microsoft\\windows\\start menu\\startup\\",
    u"c:\\windows\\inf\\",
    u"c:\\windows\\shellnew\\",
    u"c:\\windows\\fonts\\",
    u"c:\\windows\\system32\\",
    u"c:\\windows\\explorer.exe",
    u"c:\\windows\\regedit.exe",
    u"c:\\windows\\notepad.exe",
    u"c:\\program files\\velmora\\velmclient.exe",
    u"c:\\program files\\velmora\\velminstaller.exe",
    u"c:\\program files\\velmora\\velmora.exe",
    u"c:\\program files\\velmora\\velmora.sys",
    u"c:\\program files\\velmora\\velmwelcome.exe",
    u"c:\\program files\\common files\\",
    u"c:\\program files\\microsoft.net\\",
    u"c:\\program files\\windows nt\\",
    u"c:\\program files\\internet explorer\\",
};
const std::u16string_view kExpectedKeys[] = {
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
// Ties the list lengths to the header counts 19 and 45.
static_assert(std::size(kExpectedPaths) == 19 && std::size(kExpectedKeys) == 45);

TEST(DriverConfiguration, EverySlotHoldsItsListedText) {
  const auto b = BuildDriverConfiguration(1, FakePrefixes{});
  for (size_t slot = 0; slot < std::size(kExpectedPaths); ++slot)
    EXPECT_EQ(Path(b, slot), kExpectedPaths[slot]) << "path slot " << slot;
  for (size_t slot = 0; slot < std::size(kExpectedKeys); ++slot)
    EXPECT_EQ(Key(b, slot), kExpectedKeys[slot]) << "key slot " << slot;
}

TEST(DriverConfiguration, NonAsciiLettersKeepTheirCase) {
  FakePrefixes prefixes;
  // Only ASCII letters are lowercased: D and PPS change, while the Latin Ä and the Cyrillic
  // letters keep their case.
  prefixes.client = u"D:\\\u00C4PPS\\\u0416\u0418\u0412\\";
  const auto b = BuildDriverConfiguration(1, prefixes);
  EXPECT_EQ(Path(b, 13), u"d:\\\u00C4pps\\\u0416\u0418\u0412\\velmora.sys");
}

// An empty prefix leaves the fixed part starting with its own backslash, and the slot is still
// written.
TEST(DriverConfiguration, MissingPrefixesLeaveTheFixedPart) {
  FakePrefixes prefixes;
  prefixes.windows.clear();
  prefixes.programFiles.clear();
  const auto b = BuildDriverConfiguration(1, prefixes);
  EXPECT_EQ(Path(b, 15), u"\\common files\\");
  EXPECT_EQ(Path(b, 6), u"\\system32\\");
}

TEST(DriverConfiguration, OverlongTextIsCutInsideItsSlot) {
  FakePrefixes prefixes;
  prefixes.client = u"C:\\" + std::u16string(600, u'X') + u"\\";
  const auto b = BuildDriverConfiguration(1, prefixes);
  for (size_t slot = 10; slot <= 14; ++slot) {
    EXPECT_EQ(Path(b, slot), u"c:\\" + std::u16string(251, u'x')) << slot;
    const size_t end = kPathSlotsOffset + slot * kSlotBytes + 2 * kSlotChars;
    EXPECT_EQ(b[end], 0);  // the NUL still fits
    EXPECT_EQ(b[end + 1], 0);
  }
  // Slot 15, right after the cut ones, shows that the cut wrote nothing past its own slot.
  EXPECT_EQ(Path(b, 15), u"c:\\program files\\common files\\");  // the next slot is intact

  DriverConfiguration block{};
  // A 1000-unit key in the last slot is cut to kSlotChars and must not reach the two trailing
  // bytes at 37258 and 37259.
  PutKey(block, kKeySlots - 1, std::u16string(1000, u'k'));
  PutPath(block, kPathSlots, u"past the last slot");  // ignored, never written
  EXPECT_TRUE(AllZero(block, 37258, 37259));
  EXPECT_EQ(Key(block, kKeySlots - 1).size(), kSlotChars);
}

}  // namespace
}  // namespace velm
