#pragma once
// Which face the forms use: the first installed of a list of preferences.
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace velm::ui {

// "Segoe UI", then "Tahoma"; the system's message font comes after both.
inline constexpr std::wstring_view kPreferredFaces[] = {L"Segoe UI", L"Tahoma"};

// The first of `preferred` that `isInstalled` accepts; `fallback` when none is.
std::wstring PickFontFace(std::span<const std::wstring_view> preferred,
                          const std::function<bool(std::wstring_view)>& isInstalled,
                          std::wstring_view fallback);

}  // namespace velm::ui
