#include "client/database/StoredName.h"

#include <array>

#include "shared/AsciiCase.h"

namespace velm {
namespace {

constexpr std::wstring_view kForbiddenCharacters = L"\\/:*?\"<>|";

// Reserved whatever the extension; "COM1.txt" opens the port as well.
constexpr std::array<std::wstring_view, 6> kDeviceNames = {L"con", L"prn",    L"aux",
                                                           L"nul", L"conin$", L"conout$"};

// The files a load, the update wizard and the settings store keep in the
// data folder themselves.
constexpr std::array<std::wstring_view, 5> kOwnFiles = {L"database.db", L"db_backup.db", L"settings.dat",
                                                        L"db_unpacked.dat", L"database.db_decrypted.dat"};

bool IsDevice(std::wstring_view name) {
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  const std::wstring lower = AsciiLower(base);
  for (std::wstring_view device : kDeviceNames)
    if (lower == device) return true;
  // COM0-COM9 and LPT0-LPT9, the superscript digits ¹ ² ³ included.
  if (lower.size() == 4 && (lower.starts_with(L"com") || lower.starts_with(L"lpt"))) {
    const wchar_t last = lower[3];
    return (last >= L'0' && last <= L'9') || last == L'\u00B9' || last == L'\u00B2' || last == L'\u00B3';
  }
  return false;
}

}  // namespace

std::wstring NameComponentFault(std::wstring_view component) {
  if (component.empty()) return L"an empty name";
  if (component == L"." || component == L"..") return L"a relative folder reference";
  for (wchar_t c : component) {
    if (static_cast<uint32_t>(c) < 0x20) return L"a control character";
    if (kForbiddenCharacters.find(c) != std::wstring_view::npos)
      return std::wstring(L"the character '") + c + L"'";
  }
  if (component.back() == L'.' || component.back() == L' ') return L"a trailing dot or blank";
  if (IsDevice(component)) return L"a device name";
  return {};
}

std::wstring StoredNameFault(std::wstring_view folder, std::wstring_view fileName) {
  for (size_t start = 0; !folder.empty();) {
    const size_t end = folder.find(L'\\', start);
    const std::wstring fault = NameComponentFault(folder.substr(start, end - start));
    if (!fault.empty()) return L"folder with " + fault;
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  std::wstring fault = NameComponentFault(fileName);
  if (!fault.empty()) return fault;
  if (folder.empty()) {
    const std::wstring lower = AsciiLower(fileName);
    for (std::wstring_view own : kOwnFiles)
      if (lower == own) return L"the name of a file the product keeps there";
  }
  return {};
}

}  // namespace velm
