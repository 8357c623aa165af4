/*
 * Converts between bytes and wide text: Windows-1252 through a 32-entry table for bytes
 * 0x80..0x9F, and UTF-16 in either byte order. Both encoders walk code points through
 * ForEachCodePoint, so the same text encodes alike whether wchar_t holds UTF-16 or UTF-32.
 */
#include "shared/TextCodec.h"

#include <array>

namespace velm {
namespace {

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls
// of the same value, as the system's own conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint8_t Cp1252Byte(char32_t c) {
  // Below 0x80 and from 0xA0 to 0xFF the byte equals the code point; only 0x80..0x9F needs the
  // table.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == c) return static_cast<uint8_t>(0x80 + i);
  // Anything else, such as a code point above 0xFF that is missing from the table, becomes '?'.
  return '?';
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Walks the code points of a wide text (joining pairs where wchar_t is UTF-16).
template <typename F>
void ForEachCodePoint(std::wstring_view text, F&& f) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    // An unpaired surrogate is passed on as its own value.
    if (kWideIsUtf16 && IsHighSurrogate(c) && i + 1 < text.size() &&
        IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    f(c);
  }
}

}  // namespace

std::wstring Cp1252Codec::Decode(std::span<const uint8_t> bytes) const {
  std::wstring text;
  text.reserve(bytes.size());
  for (uint8_t b : bytes)
    text.push_back(b >= 0x80 && b < 0xA0 ? static_cast<wchar_t>(kCp1252High[b - 0x80])
                                         : static_cast<wchar_t>(b));
  return text;
}

void Cp1252Codec::Encode(std::wstring_view text, std::vector<uint8_t>& out) const {
  ForEachCodePoint(text, [&](char32_t c) { out.push_back(Cp1252Byte(c)); });
}

std::wstring DecodeUtf16(std::span<const uint8_t> bytes, bool bigEndian) {
  std::wstring text;
  text.reserve(bytes.size() / 2);
  char32_t pendingHigh = 0;
  // An odd last byte is left out.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = bigEndian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);
    // With a UTF-16 wchar_t each unit is kept as it is; pairs need no joining.
    if (kWideIsUtf16) {
      text.push_back(static_cast<wchar_t>(unit));
      continue;
    }
    // A high surrogate waits one unit: it is joined with a following low one, otherwise written
    // alone before the current unit is handled.
    if (pendingHigh && IsLowSurrogate(unit)) {
      text.push_back(static_cast<wchar_t>(0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00)));
      pendingHigh = 0;
      continue;
    }
    if (pendingHigh) text.push_back(static_cast<wchar_t>(pendingHigh));
    pendingHigh = IsHighSurrogate(unit) ? unit : 0;
    if (!pendingHigh) text.push_back(static_cast<wchar_t>(unit));
  }
  if (pendingHigh) text.push_back(static_cast<wchar_t>(pendingHigh));
  return text;
}

void EncodeUtf16(std::wstring_view text, bool bigEndian, std::vector<uint8_t>& out) {
  auto unit = [&](char32_t u) {
    const auto hi = static_cast<uint8_t>(u >> 8), lo = static_cast<uint8_t>(u);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  };
  ForEachCodePoint(text, [&](char32_t c) {
    // Code points above 0xFFFF split into a pair, the reverse of the joining: 0x1F600 gives D83D
    // DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      unit(0xD800 + (c >> 10));
      unit(0xDC00 + (c & 0x3FF));
    } else {
      unit(c);
    }
  });
}

std::wstring_view TrimBlanks(std::wstring_view text) {
  while (!text.empty() && static_cast<uint32_t>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<uint32_t>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

}  // namespace velm
