#pragma once
// Who a program says it is: description and publisher from its version block.
#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

struct TFileInfo {
  std::wstring Description;
  std::wstring CompanyName;
};

// Fills info from the first listed translation of the file's version block.
// True when a block was read (even without the two strings); false, with info
// untouched, for a file without a readable block. Never throws.
bool GetExeFileInfo(std::wstring_view fileName, TFileInfo& info);

// Language in the first four, code page in the last four upper-case hex digits:
// 0x04E40409 (code page 1252, US English) gives "040904E4".
std::wstring TranslationKey(uint32_t translation);

}  // namespace velm
