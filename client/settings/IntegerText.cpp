/*
 * Converts 32-bit settings integers to and from wide text. IntegerChars writes decimal digits
 * backwards into a fixed buffer without allocating, and FormatInteger copies them into a string.
 * ParseInteger reads decimal or hexadecimal text with range checks.
 */
#include "client/settings/IntegerText.h"

namespace velm {

IntegerChars::IntegerChars(int64_t value) : chars_{}, begin_(chars_.size()) {
  // Negating in unsigned arithmetic handles INT64_MIN, whose magnitude has 19 digits; with the
  // sign it fills all 20 slots.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    chars_[--begin_] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) chars_[--begin_] = L'-';
}

std::wstring FormatInteger(int32_t value) { return std::wstring(IntegerChars(value).View()); }

std::optional<int32_t> ParseInteger(std::wstring_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
    negative = text.front() == L'-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with(L"$")) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with(L"0x") || text.starts_with(L"0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;

  // Checked after every digit, so the magnitude never overflows. "-2147483648" reaches 0x80000000,
  // which wraps to INT32_MIN.
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t magnitude = 0;
  for (wchar_t c : text) {
    int digit;
    if (c >= L'0' && c <= L'9')
      digit = c - L'0';
    else if (base == 16 && c >= L'a' && c <= L'f')
      digit = c - L'a' + 10;
    else if (base == 16 && c >= L'A' && c <= L'F')
      digit = c - L'A' + 10;
    else
      return std::nullopt;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  const auto bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
  return static_cast<int32_t>(bits);
}

}  // namespace velm
