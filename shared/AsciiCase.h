#pragma once
// Lower-casing of the letters A-Z only, as every path comparison of the
// product does it; every other character passes unchanged.
#include <string>
#include <string_view>

namespace velm {

template <typename Char>
std::basic_string<Char> AsciiLowerText(std::basic_string_view<Char> text) {
  std::basic_string<Char> out(text);
  for (auto& c : out)
    if (c >= Char('A') && c <= Char('Z')) c = static_cast<Char>(c - Char('A') + Char('a'));
  return out;
}

inline std::wstring AsciiLower(std::wstring_view text) { return AsciiLowerText(text); }
inline std::u16string AsciiLower(std::u16string_view text) { return AsciiLowerText(text); }

}  // namespace velm
