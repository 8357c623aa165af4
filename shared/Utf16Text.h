#pragma once
// On Windows wchar_t and char16_t are both UTF-16 code units: the wire and
// block formats use std::u16string, the Win32 calls std::wstring.
#include <string>
#include <string_view>

namespace velm {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows only: wchar_t is a UTF-16 unit");

inline std::wstring AsWide(std::u16string_view text) { return {text.begin(), text.end()}; }
inline std::u16string AsUtf16(std::wstring_view text) { return {text.begin(), text.end()}; }

}  // namespace velm
