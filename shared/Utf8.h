#pragma once
// The one UTF-8 codec of the project. wchar_t is UTF-16 on Windows and UTF-32
// elsewhere; surrogate pairs are joined or split to suit. Malformed input
// (bad sequences, overlong forms, surrogates, values past U+10FFFF) becomes
// U+FFFD instead of failing.
#include <string>
#include <string_view>

namespace velm {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

}  // namespace velm
