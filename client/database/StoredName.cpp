/*
 * Checks the names a packed container asks to write into the data folder. NameComponentFault tests
 * one name against character, dot, device and short-name rules. StoredNameFault applies it to
 * every "\"-separated folder level and to the file name, then adds the length limit and the rule
 * against names of the folder's own files. StoredNamesConflict compares a whole set of stored
 * names without ASCII case. Each returns a phrase for the error message, or empty text when the
 * name passes.
 */
#include "client/database/StoredName.h"

#include <array>
#include <unordered_map>

#include "shared/AsciiCase.h"
#include "shared/DataFolderFiles.h"
#include "shared/DecimalText.h"

namespace velm {
namespace {

constexpr std::wstring_view kForbiddenCharacters = L"\\/:*?\"<>|";

// Reserved whatever the extension; "COM1.txt" opens the port as well.
constexpr std::array<std::wstring_view, 6> kDeviceNames = {L"con", L"prn",    L"aux",
                                                           L"nul", L"conin$", L"conout$"};

bool IsDevice(std::wstring_view name) {
  // Only the part before the first dot counts, less trailing blanks, so "con.txt.gz" checks "con"
  // and "nul .log" checks "nul".
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  // Device names match in any ASCII case: "CON", "Con" and "con" all compare equal to the
  // lowercase table entry.
  const std::wstring lower = AsciiLower(base);
  for (std::wstring_view device : kDeviceNames)
    if (lower == device) return true;
  // COM0-COM9 and LPT0-LPT9, the superscript digits ¹ ² ³ included.
  if (lower.size() == 4 && (lower.starts_with(L"com") || lower.starts_with(L"lpt"))) {
    // The fourth character decides: "lpt1.log" has base "lpt1" and is refused, while "com10" has
    // five characters and passes this test.
    const wchar_t last = lower[3];
    return (last >= L'0' && last <= L'9') || last == L'\u00B9' || last == L'\u00B2' || last == L'\u00B3';
  }
  return false;
}

// "base.ext" with a base of 1 to 8 and an extension of 0 to 3 characters.
bool HasShortNameShape(std::wstring_view name) {
  // Split at the first dot, so "a.b.c" gets the extension "b.c", whose inner dot rules out the 8.3
  // shape.
  const size_t dot = name.find(L'.');
  const std::wstring_view base = name.substr(0, dot);
  const std::wstring_view extension = dot == std::wstring_view::npos ? L"" : name.substr(dot + 1);
  return !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
         extension.find(L'.') == std::wstring_view::npos;
}

// One of our own files, or a name made from one by adding to it after a dot:
// the settings store's and the file layer's work files
// ("settings.dat.<pid>.<n>.tmp") and the kept unreadable settings
// ("settings.dat.unreadable").
bool IsOwnFile(std::wstring_view name) {
  // A name matches an entry of kDataFolderFiles when it equals it or continues it with a dot and
  // more text; the entry followed by any other character does not match.
  const std::wstring lower = AsciiLower(name);
  for (std::wstring_view own : kDataFolderFiles)
    if (lower == own || (lower.starts_with(own) && lower[own.size()] == L'.')) return true;
  return false;
}

// Quotes a name so the conflict messages show where it begins and ends.
std::wstring Shown(const std::wstring& name) { return L"\"" + name + L"\""; }

}  // namespace

std::wstring NameComponentFault(std::wstring_view component) {
  if (component.empty()) return L"an empty name";
  // Refused outright, as these refer to the current or parent folder instead of naming a file.
  if (component == L"." || component == L"..") return L"a relative folder reference";
  for (wchar_t c : component) {
    // The loop stops at the first bad character, so the message names that character alone; the
    // trailing and device checks below then see only printable ASCII.
    if (static_cast<uint32_t>(c) < 0x20) return L"a control character";
    if (static_cast<uint32_t>(c) > 0x7E) return L"a character outside printable ASCII";
    if (kForbiddenCharacters.find(c) != std::wstring_view::npos)
      return std::wstring(L"the character '") + c + L"'";
  }
  if (component.back() == L'.' || component.back() == L' ') return L"a trailing dot or blank";
  if (IsDevice(component)) return L"a device name";
  // A "~" alone is allowed: "my~notes2.txt" has a 9-character base and passes, while "my~note.txt"
  // fits 8.3 and is refused.
  if (component.find(L'~') != std::wstring_view::npos && HasShortNameShape(component))
    return L"the form of a short name";
  return {};
}

std::wstring StoredNameFault(std::wstring_view folder, std::wstring_view fileName) {
  // An empty folder skips the loop. When find returns npos, substr takes the rest of the folder,
  // so "a\b" checks "a" and then "b", and a trailing "\" leaves an empty level.
  for (size_t start = 0; !folder.empty();) {
    const size_t end = folder.find(L'\\', start);
    const std::wstring fault = NameComponentFault(folder.substr(start, end - start));
    if (!fault.empty()) return L"folder with " + fault;
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  std::wstring fault = NameComponentFault(fileName);
  if (!fault.empty()) return fault;
  // The backslash joining folder and file name is counted as well.
  if (folder.size() + 1 + fileName.size() > kMaxStoredNameLength)
    return L"more than " + DecimalText(kMaxStoredNameLength) + L" characters";
  if (folder.empty() && IsOwnFile(fileName)) return L"the name of a file the product keeps there";
  // Only the first folder level is compared with the folder's own files, since that is the level
  // created directly in the data folder.
  if (!folder.empty() && IsOwnFile(folder.substr(0, folder.find(L'\\'))))
    return L"a folder named like a file the product keeps there";
  return {};
}

std::wstring StoredNamesConflict(std::span<const std::wstring> storedNames) {
  // Every name, and every folder level above it, as Windows compares them.
  std::unordered_map<std::wstring, const std::wstring*> files;
  for (const std::wstring& name : storedNames) {
    // The map's value points back at the original spelling, so the message shows both names as the
    // records gave them.
    const auto [at, added] = files.emplace(AsciiLower(name), &name);
    if (!added) return Shown(name) + L" is the same file as " + Shown(*at->second);
  }
  for (const std::wstring& name : storedNames) {
    const std::wstring lower = AsciiLower(name);
    // Every prefix ending before a "\" is a folder level: for "a\b\c" the prefixes "a" and "a\b"
    // are looked up as files.
    for (size_t end = lower.find(L'\\'); end != std::wstring::npos; end = lower.find(L'\\', end + 1)) {
      const auto file = files.find(lower.substr(0, end));
      if (file != files.end())
        return Shown(name) + L" needs a folder where " + Shown(*file->second) + L" is a file";
    }
  }
  return {};
}

}  // namespace velm
