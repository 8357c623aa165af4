#pragma once
// The product's web site: the tray menu's Website item and the About page's links.
#include <string>
#include <string_view>

namespace velm {

inline constexpr std::wstring_view kProductSite = L"https://www.velmora.example";

// The site's address followed by `path` ("/", "/support/").
inline std::wstring ProductPage(std::wstring_view path) { return std::wstring(kProductSite).append(path); }

}  // namespace velm
