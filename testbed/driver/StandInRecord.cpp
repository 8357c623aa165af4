#include "testbed/driver/StandInRecord.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "shared/DriverConsts.h"

namespace velm::standin {

// Fixes the registration input at 12 bytes, which DescribeInput's size check and its reads at
// offsets 0, 4 and 8 rely on.
static_assert(VELM_STANDIN_GIVE_DATA_CODE == IOCTL_GIVE_DATA);
static_assert(sizeof(ProcessActionRecord) == 12);

namespace {

constexpr size_t kHeaderSize = sizeof(VelmStandInEntryHeader);
constexpr size_t kHexPreview = 16;  // input bytes shown in a line

// Reads the value as little-endian whatever the host byte order is; the caller must ensure
// offset+4 lies within bytes.
uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
         uint32_t{bytes[offset + 3]} << 24;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Gives "0x" plus eight upper-case digits, e.g. 0xC0000022; 16 chars leave room for those 10 and
// the terminator.
std::string Hex32(uint32_t value) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%08X", static_cast<unsigned>(value));
  return text.data();
}

// Lower-case pairs separated by single spaces, e.g. {0xFE, 0x01} gives "fe 01"; empty input gives
// an empty string.
std::string HexBytes(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// Accepts either case; -1 is treated as a rejection by both ParseHex and ParseU32.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Known codes print by name; others fall back to their number, e.g. "control 0x00226A8C".
std::string ControlName(uint32_t code) {
  std::string_view name = ControlCodeName(code);
  return name.empty() ? "control " + Hex32(code) : std::string(name);
}

// The part of a control line after its name, by what the code carries.
std::string DescribeInput(const RecordEntry& e) {
  // Only a registration of exactly 12 bytes is split into fields; any other size falls through to
  // the generic byte dump below.
  if (e.code == IOCTL_REGISTER_PROCESS && e.input.size() == sizeof(ProcessActionRecord)) {
    const uint32_t reserved = ReadU32(e.input, 8);
    char text[80];
    std::snprintf(text, sizeof text, " pid=%u kind=0x%X", static_cast<unsigned>(ReadU32(e.input, 0)),
                  static_cast<unsigned>(ReadU32(e.input, 4)));
    // The third field is shown only when nonzero, so an ordinary registration reads "pid=1234
    // kind=0x40".
    return reserved ? text + (" reserved=" + Hex32(reserved)) : text;
  }
  // Give-data requests are described by buffer sizes, not content; the input length appears only
  // when something was sent.
  if (e.code == IOCTL_GIVE_DATA) {
    return " out=" + std::to_string(e.outputLength) + " returned=" + std::to_string(e.information) +
           (e.inputLength ? " in=" + std::to_string(e.inputLength) : "");
  }
  // Controls with no input, such as IOCTL_DEBUG_ON, get no suffix at all.
  if (e.inputLength == 0) return {};
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on " " + to_string().
  std::string text(" ");
  text += std::to_string(e.inputLength);
  text += " bytes";
  // Config input is given by its size alone, however many bytes were captured.
  if (e.code == IOCTL_SET_CONFIG) return text;
  // Fewer captured bytes than the request's input length means the bytes were not recorded, so no
  // preview is tried.
  if (e.input.size() != e.inputLength) return text + " (not captured)";
  // At most 16 bytes are shown; with 17 bytes, 16 are printed followed by " ...".
  const auto shown = std::span(e.input).first(std::min(e.input.size(), kHexPreview));
  return text + ": " + HexBytes(shown) + (shown.size() < e.input.size() ? " ..." : "");
}

std::string DescribeOutcome(const RecordEntry& e) {
  // Refusal takes precedence: a refused entry never also reads as failed, and a success status
  // adds nothing.
  if (e.refused) return " refused (" + Hex32(e.status) + ")";
  if (e.status != kStatusSuccess) return " failed (" + Hex32(e.status) + ")";
  return {};
}

}  // namespace

// The fail lambda numbers entries from 1 and reports the offset where the damaged entry starts. It
// then returns a copy of parsed with all earlier entries kept. E.g. after one 32-byte open entry,
// damage reads "record entry 2 at offset 32: ...".
ParsedRecord ParseRecord(std::span<const uint8_t> bytes) {
  ParsedRecord parsed;
  size_t offset = 0;
  auto fail = [&](const std::string& what) {
    parsed.error = "record entry " + std::to_string(parsed.entries.size() + 1) + " at offset " +
                   std::to_string(offset) + ": " + what;
    return parsed;
  };
  while (offset < bytes.size()) {
    // Too few bytes for a header counts as a cut-off last entry rather than a corrupt one.
    if (bytes.size() - offset < kHeaderSize) {
      parsed.cutOff = true;
      return fail("cut off (" + std::to_string(bytes.size() - offset) + " of " + std::to_string(kHeaderSize) +
                  " header bytes)");
    }
    const auto header = bytes.subspan(offset, kHeaderSize);
    const uint32_t kind = ReadU32(header, 0);
    const uint32_t flags = ReadU32(header, 12);
    const uint32_t inputLength = ReadU32(header, 16);
    const uint32_t dataLength = ReadU32(header, 28);
    // This range check means the static_cast to EntryKind below only ever sees values in the
    // declared range.
    if (kind < VELM_STANDIN_ENTRY_OPEN || kind > VELM_STANDIN_ENTRY_CONTROL) {
      return fail("unknown kind " + std::to_string(kind));
    }
    // Any bit other than the refused flag stops the parse; e.g. flags 6 is rejected.
    if (flags & ~uint32_t{VELM_STANDIN_FLAG_REFUSED}) return fail("unknown flags " + Hex32(flags));
    // Captured bytes may fall short of the request's input length when they were not captured, but
    // they can never exceed it.
    if (dataLength > inputLength) {
      return fail("data length " + std::to_string(dataLength) + " exceeds input length " +
                  std::to_string(inputLength));
    }
    // Subtracting avoids overflow from adding a large dataLength to offset; the header check above
    // keeps the subtraction non-negative.
    if (bytes.size() - offset - kHeaderSize < dataLength) {
      parsed.cutOff = true;
      return fail("cut off (" + std::to_string(dataLength) + " input bytes announced)");
    }
    const auto data = bytes.subspan(offset + kHeaderSize, dataLength);
    parsed.entries.push_back(RecordEntry{
        .kind = static_cast<EntryKind>(kind),
        .code = ReadU32(header, 4),
        .status = ReadU32(header, 8),
        .refused = (flags & VELM_STANDIN_FLAG_REFUSED) != 0,
        .inputLength = inputLength,
        .outputLength = ReadU32(header, 20),
        .information = ReadU32(header, 24),
        .input = {data.begin(), data.end()},
    });
    // Each pass advances by at least the header size, so the loop ends.
    offset += kHeaderSize + dataLength;
  }
  return parsed;
}

// Fields are written in the order ParseRecord reads them. The last field, the data length, comes
// from input.size(), so an entry whose inputLength exceeds its captured bytes round-trips
// unchanged.
std::vector<uint8_t> EncodeEntry(const RecordEntry& entry) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + entry.input.size());
  for (uint32_t field : {static_cast<uint32_t>(entry.kind), entry.code, entry.status,
                         entry.refused ? uint32_t{VELM_STANDIN_FLAG_REFUSED} : 0u, entry.inputLength,
                         entry.outputLength, entry.information, static_cast<uint32_t>(entry.input.size())}) {
    AppendU32(out, field);
  }
  out.insert(out.end(), entry.input.begin(), entry.input.end());
  return out;
}

// A code counts as a product code when ControlCodeName knows a name for it.
bool IsProductCode(uint32_t code) { return !ControlCodeName(code).empty(); }

// Opens and closes are dropped; only controls with a named code stay.
std::vector<RecordEntry> ProductControls(std::span<const RecordEntry> entries) {
  std::vector<RecordEntry> picked;
  std::ranges::copy_if(entries, std::back_inserter(picked), [](const RecordEntry& e) {
    return e.kind == EntryKind::Control && IsProductCode(e.code);
  });
  return picked;
}

std::vector<RecordEntry> ControlsWithCode(std::span<const RecordEntry> entries, uint32_t code) {
  std::vector<RecordEntry> picked;
  std::ranges::copy_if(entries, std::back_inserter(picked), [code](const RecordEntry& e) {
    return e.kind == EntryKind::Control && e.code == code;
  });
  return picked;
}

// Open and Close return here. Control leaves the switch and uses the final return, which joins
// name, input description and outcome.
std::string DescribeEntry(const RecordEntry& entry) {
  switch (entry.kind) {
    case EntryKind::Open:
      return "open" + DescribeOutcome(entry);
    case EntryKind::Close:
      return "close" + DescribeOutcome(entry);
    case EntryKind::Control:
      break;
  }
  return ControlName(entry.code) + DescribeInput(entry) + DescribeOutcome(entry);
}

std::vector<std::string> DescribeRecord(std::span<const RecordEntry> entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  std::ranges::transform(entries, std::back_inserter(lines), DescribeEntry);
  return lines;
}

// high holds a pending first digit, or -1. Blanks are allowed only between whole bytes, so "0a0B
// ff" gives three bytes while "0 1" and an odd count like "0" fail. Empty text gives an empty
// vector, not nullopt.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    if (c == ' ') {
      if (high >= 0) return std::nullopt;  // a blank splits a byte
      continue;
    }
    const int value = HexDigit(c);
    if (value < 0) return std::nullopt;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

// Digits go through HexDigit, so in base 10 a letter has a value of 10 or more and is rejected
// ("12a"); a sign fails the same way. The 64-bit sum is checked after every digit, so it is at
// most 2^32-1 before the next multiply and cannot overflow. "4294967296" fails on its last digit.
std::optional<uint32_t> ParseU32(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Non-ASCII input is refused because each char is widened one for one, which only holds for ASCII.
// A leading '/' gets the Z: drive, and every '/' becomes a backslash.
std::optional<std::wstring> WinePath(std::string_view path) {
  if (std::ranges::any_of(path, [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
    return std::nullopt;
  }
  std::wstring wide = path.starts_with('/') ? L"Z:" : L"";
  std::ranges::transform(path, std::back_inserter(wide),
                         [](char c) { return c == '/' ? L'\\' : static_cast<wchar_t>(c); });
  return wide;
}

// Only absolute prefixes are accepted, and a slash is added only when missing, so "/p" and "/p/"
// give the same path. The result goes through WinePath, so a non-ASCII prefix also gives nullopt.
std::optional<std::wstring> DenyMarkerPath(std::string_view winePrefix) {
  if (!winePrefix.starts_with('/')) return std::nullopt;
  std::string path(winePrefix);
  if (!path.ends_with('/')) path += '/';
  return WinePath(path + "dosdevices/velmora");
}

}  // namespace velm::standin
