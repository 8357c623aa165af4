/*
 * Converts between the pipe's little-endian UTF-16 bytes and text, and reads and writes messages
 * made of length-prefixed fields: one digit giving how many length digits follow, those digits,
 * then the value. SplitMessage reads fields through ReadField until one is malformed or empty, and
 * EncodeField builds the same shape. Two predicates sort error codes for callers.
 */
#include "client/core/MessageFraming.h"

#include <algorithm>

namespace velm {

namespace {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorSeekOnDevice = 132;
constexpr uint32_t kErrorBrokenPipe = 109;
constexpr uint32_t kErrorNoData = 232;
constexpr uint32_t kErrorPipeNotConnected = 233;

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Takes at most byteCount bytes, rounded down to whole units, low byte first, and stops at the
// first zero unit: bytes 41 00 42 00 00 00 give "AB".
std::u16string BlockText(std::span<const std::byte> block, size_t byteCount) {
  const size_t units = std::min(byteCount, block.size()) / 2;
  std::u16string text;
  text.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(block[2 * i]) |
                                            std::to_integer<unsigned>(block[2 * i + 1]) << 8);
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  return text;
}

std::vector<std::byte> Utf16LeBytes(std::u16string_view text) {
  std::vector<std::byte> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::byte>(unit & 0xFF));
    bytes.push_back(static_cast<std::byte>(unit >> 8));
  }
  return bytes;
}

// Words longer than kMaxOutgoingUnits are cut; the block's remaining bytes stay zero.
TPipeBlock OutgoingBlock(std::u16string_view word) {
  TPipeBlock block{};
  const auto bytes = Utf16LeBytes(word.substr(0, kMaxOutgoingUnits));
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// Example: "13abcd" has width 1 and length 3, so field is "abc" and rest is "d". A width of 0
// fails because no length digits are read. When fewer units remain than the length, field takes
// what is there and cut is set.
bool ReadField(std::u16string_view& rest, std::u16string& field, bool* cut) {
  field.clear();
  if (cut) *cut = false;
  if (rest.empty() || !IsDecimalDigit(rest.front())) return false;
  const size_t width = static_cast<size_t>(rest.front() - u'0');
  rest.remove_prefix(1);
  const std::u16string_view digits = rest.substr(0, width);
  // One width digit allows at most nine length digits, so the sum cannot overflow.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDecimalDigit)) return false;
  size_t length = 0;
  for (char16_t d : digits) length = length * 10 + static_cast<size_t>(d - u'0');
  rest.remove_prefix(digits.size());
  const std::u16string_view value = rest.substr(0, length);
  field.assign(value);
  rest.remove_prefix(value.size());
  if (cut) *cut = value.size() < length;
  return true;
}

void SplitMessage(std::u16string_view text, std::vector<std::u16string>& list, std::vector<bool>* cut) {
  // Only the text before the first NUL is parsed.
  std::u16string_view rest = text.substr(0, text.find(u'\0'));
  std::u16string field;
  bool fieldCut = false;
  // A zero-length field such as "10" ends the list just as a malformed one does.
  while (ReadField(rest, field, &fieldCut) && !field.empty()) {
    list.push_back(field);
    if (cut) cut->push_back(fieldCut);
  }
}

// Example: "abc" gives "13abc".
std::u16string EncodeField(std::u16string_view value) {
  std::u16string length;
  for (const char c : std::to_string(value.size())) length.push_back(static_cast<char16_t>(c));
  std::u16string field;
  field.push_back(static_cast<char16_t>(u'0' + length.size()));
  field += length;
  field += value;
  return field;
}

bool IsQuietOpenError(uint32_t errorCode) {
  return errorCode == kErrorFileNotFound || errorCode == kErrorSeekOnDevice;
}

bool EndsLink(uint32_t errorCode) {
  return errorCode == kErrorBrokenPipe || errorCode == kErrorNoData || errorCode == kErrorPipeNotConnected;
}

}  // namespace velm
