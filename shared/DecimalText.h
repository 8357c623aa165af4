#pragma once
// Numbers as text for messages and names: what std::to_wstring and "0x%08X"
// write, without the C runtime's wide printf, which would add about 12 KB to
// each program.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>


namespace velm {

template <std::integral T>
  requires(!std::same_as<T, bool>)
std::wstring DecimalText(T value) {
  char digits[24];  // a sign and the 20 digits of the widest 64-bit value
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::wstring(static_cast<const char*>(digits), end);
}

// "0x" and eight upper-case hexadecimal digits.
inline std::wstring Hex8Text(uint32_t value) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring out = L"0x";
  for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 15];
  return out;
}

}  // namespace velm
