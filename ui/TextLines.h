#pragma once
// Text split into lines, as a multi-line box shows them. Pure.
#include <string>
#include <string_view>
#include <vector>

namespace velm::ui {

// Splits at CR LF, a lone CR or a lone LF; no text gives no lines, and a
// break at the very end adds no empty line.
std::vector<std::wstring> SplitLines(std::wstring_view text);

}  // namespace velm::ui
