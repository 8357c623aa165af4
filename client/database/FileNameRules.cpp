#include "FileNameRules.h"

#include <array>

#include "AsciiCase.h"

namespace velm {
namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr std::wstring_view kForbidden = L"\\/:<>\"|?*";

bool IsReservedDeviceName(std::wstring_view name) {
  // Windows reserves these names with any extension: "con.txt" is the console.
  std::wstring stem = AsciiLower(name.substr(0, name.find(L'.')));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();  // "con .txt" is the console too
  static constexpr std::array<std::wstring_view, 4> kPlain = {L"con", L"prn", L"aux", L"nul"};
  for (std::wstring_view reserved : kPlain) {
    if (stem == reserved) return true;
  }
  if (stem.size() == 4 && (stem.starts_with(L"com") || stem.starts_with(L"lpt"))) {
    return stem[3] >= L'1' && stem[3] <= L'9';
  }
  return false;
}

}  // namespace

std::optional<std::wstring> PlainFileNameFault(std::wstring_view name) {
  if (name.empty()) return L"the name is empty";
  if (name.size() > kMaxNameLength) return L"the name is longer than 255 characters";
  if (name == L"." || name == L"..") return L"the name is a folder reference";
  for (wchar_t c : name) {
    if (c < 0x20 || c == 0x7f) return L"the name holds a control character";
    if (kForbidden.find(c) != std::wstring_view::npos) {
      return std::wstring(L"the name holds \"") + c + L"\"";
    }
  }
  // Windows drops trailing dots and blanks, so "database.db." is "database.db".
  if (name.back() == L'.' || name.back() == L' ') return L"the name ends in a dot or blank";
  if (IsReservedDeviceName(name)) return L"the name is a device name";
  return std::nullopt;
}

}  // namespace velm
