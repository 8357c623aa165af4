/*
 * Tests the record code on its own, with no driver. The cases cover the byte layout EncodeEntry
 * writes, round trips through ParseRecord, how damage stops a parse, the line built for each kind
 * of request, filtering by code, and the value and path helpers. Entries are built with Control
 * and Simple. Concat joins their encodings into a file shaped as ParseRecord reads it.
 */
#include "testbed/driver/StandInRecord.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "shared/DriverConsts.h"

namespace velm::standin {
namespace {

// inputLength is taken from the input's size, so the entry counts as fully captured; tests that
// need uncaptured bytes raise inputLength afterwards.
RecordEntry Control(uint32_t code, std::vector<uint8_t> input, uint32_t outputLength = 0) {
  RecordEntry e;
  e.kind = EntryKind::Control;
  e.code = code;
  e.inputLength = static_cast<uint32_t>(input.size());
  e.outputLength = outputLength;
  e.input = std::move(input);
  return e;
}

// Opens and closes carry no code or input; status and refused describe how they ended.
RecordEntry Simple(EntryKind kind, uint32_t status = kStatusSuccess, bool refused = false) {
  RecordEntry e;
  e.kind = kind;
  e.status = status;
  e.refused = refused;
  return e;
}

// A nonzero third field is used to exercise the reserved= part of the description.
std::vector<uint8_t> Registration(uint32_t pid, uint32_t kind, uint32_t reserved = 0) {
  ProcessActionRecord r{pid, kind, reserved};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  return {bytes, bytes + sizeof r};
}

// Encodings are placed back to back with nothing between them, the layout ParseRecord walks.
std::vector<uint8_t> Concat(const std::vector<RecordEntry>& entries) {
  std::vector<uint8_t> bytes;
  for (const RecordEntry& e : entries) {
    const auto encoded = EncodeEntry(e);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  return bytes;
}

TEST(StandInRecord, HeaderLayoutIsWhatTheDriverWrites) {
  // These offsets tie the struct to the positions ParseRecord reads with ReadU32.
  EXPECT_EQ(offsetof(VelmStandInEntryHeader, Kind), 0u);
  EXPECT_EQ(offsetof(VelmStandInEntryHeader, Status), 8u);
  EXPECT_EQ(offsetof(VelmStandInEntryHeader, Flags), 12u);
  EXPECT_EQ(offsetof(VelmStandInEntryHeader, InputLength), 16u);
  EXPECT_EQ(offsetof(VelmStandInEntryHeader, DataLength), 28u);

  RecordEntry e = Control(IOCTL_GIVE_DATA, {0xAB}, 8);
  e.status = kStatusBufferTooSmall;
  e.refused = true;
  e.information = 3;
  // The expected bytes are compared as a whole, so any change in field order, width or byte order
  // in EncodeEntry fails here.
  const std::vector<uint8_t> expected = {3, 0, 0, 0, 0x80, 0x2A, 0x22, 0, 0x23, 0, 0, 0xC0, 1, 0, 0, 0,   1,
                                         0, 0, 0, 8, 0,    0,    0,    3, 0,    0, 0, 1,    0, 0, 0, 0xAB};
  EXPECT_EQ(EncodeEntry(e), expected);
}

TEST(StandInRecord, ParsesWhatWasEncoded) {
  RecordEntry config = Control(IOCTL_SET_CONFIG, std::vector<uint8_t>(37260, 0x5A));
  RecordEntry neither = Control(0x00226A8F, {});
  neither.inputLength = 20;  // METHOD_NEITHER: length known, bytes not captured
  // The list mixes a large input, an uncaptured one and a refused open, so the round trip covers
  // each path through ParseRecord.
  const std::vector<RecordEntry> entries = {Simple(EntryKind::Open),
                                            Control(IOCTL_REGISTER_PROCESS, Registration(1234, 0x40)),
                                            config,
                                            neither,
                                            Simple(EntryKind::Open, kStatusAccessDenied, true),
                                            Simple(EntryKind::Close)};

  const ParsedRecord parsed = ParseRecord(Concat(entries));
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.entries, entries);
  // An empty file is a valid record with no entries and no error.
  EXPECT_TRUE(ParseRecord({}).entries.empty());
}

TEST(StandInRecord, DamageStopsTheParseAndKeepsEarlierEntries) {
  // A 32-byte open entry comes first, so every damage case reports entry 2 at offset 32 and must
  // keep that open entry.
  const std::vector<uint8_t> good = EncodeEntry(Simple(EntryKind::Open));
  // Overwrites one four-byte header field, little-endian, of an otherwise valid control entry with
  // two input bytes. Field 0 is the kind, 3 the flags and 4 the input length.
  auto withHeader = [&](size_t field, uint32_t value) {
    std::vector<uint8_t> bad = EncodeEntry(Control(IOCTL_CLIENT_EXIT, {1, 2}));
    for (int i = 0; i < 4; ++i) bad[field * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
    return bad;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;
    const char* error;
    bool cutOff = false;  // damage a reader may see while the entry is written
  };
  // Dropping the last byte leaves two data bytes announced but only one present, which is the
  // cut-data case.
  const std::vector<uint8_t> whole = EncodeEntry(Control(IOCTL_CLIENT_EXIT, {1, 2}));
  const Case cases[] = {
      {"cut header", {1, 0, 0}, "record entry 2 at offset 32: cut off (3 of 32 header bytes)", true},
      {"unknown kind", withHeader(0, 9), "record entry 2 at offset 32: unknown kind 9"},
      {"kind zero", withHeader(0, 0), "record entry 2 at offset 32: unknown kind 0"},
      {"unknown flags", withHeader(3, 6), "record entry 2 at offset 32: unknown flags 0x00000006"},
      {"data beyond input", withHeader(4, 1),
       "record entry 2 at offset 32: data length 2 exceeds input length 1"},
      {"cut data",
       {whole.begin(), whole.end() - 1},
       "record entry 2 at offset 32: cut off (2 input bytes announced)", true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    const ParsedRecord parsed = ParseRecord(bytes);
    EXPECT_EQ(parsed.error, c.error) << c.name;
    EXPECT_EQ(parsed.cutOff, c.cutOff) << c.name;
    // Every case keeps exactly the one whole entry before the damage.
    ASSERT_EQ(parsed.entries.size(), 1u) << c.name;
    EXPECT_EQ(parsed.entries[0], Simple(EntryKind::Open)) << c.name;
  }
}

TEST(StandInRecord, DescribesEachKindOfRequest) {
  // A refused registration still shows its fields before the outcome.
  RecordEntry refusedRegistration = Control(IOCTL_REGISTER_PROCESS, Registration(7, 0xC1));
  refusedRegistration.status = kStatusInvalidDeviceRequest;
  refusedRegistration.refused = true;
  RecordEntry giveData = Control(IOCTL_GIVE_DATA, {}, 8);
  giveData.information = 3;
  // Not refused, so its error status reads as "failed" rather than "refused".
  RecordEntry tooSmall = Control(IOCTL_GIVE_DATA, {}, 2);
  tooSmall.status = kStatusBufferTooSmall;
  RecordEntry neither = Control(0x00226A8F, {});
  // Four bytes announced with none captured gives "(not captured)" and no preview.
  neither.inputLength = 4;
  // Seventeen bytes is one more than the preview shows, so the line ends in " ...".
  std::vector<uint8_t> seventeen(17);
  for (size_t i = 0; i < seventeen.size(); ++i) seventeen[i] = static_cast<uint8_t>(i);

  const std::pair<RecordEntry, std::string> cases[] = {
      {Simple(EntryKind::Open), "open"},
      {Simple(EntryKind::Open, kStatusAccessDenied, true), "open refused (0xC0000022)"},
      {Simple(EntryKind::Close), "close"},
      {Control(IOCTL_REGISTER_PROCESS, Registration(1234, 0x40)),
       "IOCTL_REGISTER_PROCESS pid=1234 kind=0x40"},
      {Control(IOCTL_REGISTER_PROCESS, Registration(1, 0x85, 9)),
       "IOCTL_REGISTER_PROCESS pid=1 kind=0x85 reserved=0x00000009"},
      {refusedRegistration, "IOCTL_REGISTER_PROCESS pid=7 kind=0xC1 refused (0xC0000010)"},
      {Control(IOCTL_REGISTER_PROCESS, {1, 2, 3}), "IOCTL_REGISTER_PROCESS 3 bytes: 01 02 03"},
      {Control(IOCTL_SET_CONFIG, std::vector<uint8_t>(37260)), "IOCTL_SET_CONFIG 37260 bytes"},
      {Control(IOCTL_CLIENT_EXIT, {}), "IOCTL_CLIENT_EXIT"},
      {Control(IOCTL_DEBUG_ON, {}), "IOCTL_DEBUG_ON"},
      {giveData, "IOCTL_GIVE_DATA out=8 returned=3"},
      {tooSmall, "IOCTL_GIVE_DATA out=2 returned=0 failed (0xC0000023)"},
      {Control(0x00226A8C, {0xFE, 0x01}), "control 0x00226A8C 2 bytes: fe 01"},
      {Control(0x00226A8C, seventeen),
       "control 0x00226A8C 17 bytes: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ..."},
      {neither, "control 0x00226A8F 4 bytes (not captured)"},
  };
  for (const auto& [entry, line] : cases) EXPECT_EQ(DescribeEntry(entry), line);
  EXPECT_EQ(DescribeRecord(std::vector{Simple(EntryKind::Open), Simple(EntryKind::Close)}),
            (std::vector<std::string>{"open", "close"}));
}

TEST(StandInRecord, FiltersControlsByCode) {
  const std::vector<RecordEntry> entries = {Simple(EntryKind::Open),
                                            Control(IOCTL_REGISTER_PROCESS, Registration(1, 0)),
                                            Control(0x00226A8C, {}),
                                            Control(IOCTL_SET_CONFIG, {9}),
                                            Control(IOCTL_REGISTER_PROCESS, Registration(1, 0x40)),
                                            Simple(EntryKind::Close)};
  // Opens, closes and the unnamed code are dropped, and record order is kept.
  EXPECT_EQ(ProductControls(entries), (std::vector{entries[1], entries[3], entries[4]}));
  EXPECT_EQ(ControlsWithCode(entries, IOCTL_REGISTER_PROCESS), (std::vector{entries[1], entries[4]}));
  EXPECT_EQ(ControlsWithCode(entries, 0x00226A8C), (std::vector{entries[2]}));
  EXPECT_TRUE(IsProductCode(IOCTL_DEBUG_OFF));
  // The test expects no product name for VELM_STANDIN_IOCTL_RESET, so it is excluded from product
  // controls.
  EXPECT_FALSE(IsProductCode(VELM_STANDIN_IOCTL_RESET));
}

TEST(StandInRecord, ParsesCommandLineValues) {
  // Empty text gives zero bytes; an odd digit count, a blank inside a byte and non-hex letters
  // each give nullopt.
  const std::pair<const char*, std::optional<std::vector<uint8_t>>> hex[] = {
      {"", std::vector<uint8_t>{}},
      {"0a0B ff", std::vector<uint8_t>{0x0A, 0x0B, 0xFF}},
      {"010203", std::vector<uint8_t>{1, 2, 3}},
      {"0", std::nullopt},
      {"0 1", std::nullopt},
      {"zz", std::nullopt},
  };
  for (const auto& [text, bytes] : hex) EXPECT_EQ(ParseHex(text), bytes) << text;

  // The largest 32-bit value parses and one more fails. A bare prefix, empty text, a letter in
  // decimal and a sign are all rejected.
  const std::pair<const char*, std::optional<uint32_t>> numbers[] = {
      {"0", 0u},
      {"17", 17u},
      {"0xC0000022", 0xC0000022u},
      {"4294967295", ~0u},
      {"4294967296", std::nullopt},
      {"0x", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& [text, value] : numbers) EXPECT_EQ(ParseU32(text), value) << text;
}

TEST(StandInRecord, MapsUnixPathsToWinesDriveZ) {
  EXPECT_EQ(WinePath("/tmp/b/bin/VelmoraStandIn.sys"), L"Z:\\tmp\\b\\bin\\VelmoraStandIn.sys");
  EXPECT_EQ(WinePath("C:\\drivers\\x.sys"), L"C:\\drivers\\x.sys");
  // A byte outside ASCII gives nullopt rather than a widened path.
  EXPECT_EQ(WinePath("/tmp/\xC3\xA9.sys"), std::nullopt);
}

TEST(StandInRecord, DenyMarkerLiesInThePrefixsDosDevices) {
  EXPECT_EQ(DenyMarkerPath("/b/wine/prefix"), L"Z:\\b\\wine\\prefix\\dosdevices\\velmora");
  // A trailing slash on the prefix yields the same path, with no doubled separator.
  EXPECT_EQ(DenyMarkerPath("/b/wine/prefix/"), L"Z:\\b\\wine\\prefix\\dosdevices\\velmora");
  // Empty and relative prefixes give nullopt, since only absolute Unix paths are accepted.
  EXPECT_EQ(DenyMarkerPath(""), std::nullopt);
  EXPECT_EQ(DenyMarkerPath("relative/prefix"), std::nullopt);
}

}  // namespace
}  // namespace velm::standin
