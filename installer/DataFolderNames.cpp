/*
 * Recognises the data folder's product files by exact comparison of the lower-cased name against
 * fixed names and the numbered forms built from them; the small parsers take digits or a literal
 * off the front of a string_view and report whether they matched.
 */
#include "installer/DataFolderNames.h"

#include <string>

#include "shared/AsciiCase.h"
#include "shared/DataFolderFiles.h"

namespace velm {
namespace {

constexpr std::wstring_view kStaged = L"database.db.sig-new";
constexpr std::wstring_view kFixedNames[] = {
    kSettingsFile, L"settings.dat.unreadable", kDatabaseFile, L"database.db.sig", kDatabaseBackupFile,
    kDatabaseUnpackedFile, kDatabaseDecryptedFile, kStaged};

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Takes one or more digits off the front; false when there are none.
bool TakeNumber(std::wstring_view& text) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  text.remove_prefix(n);
  return n > 0;
}

bool Take(std::wstring_view& text, std::wstring_view part) {
  if (text.substr(0, part.size()) != part) return false;
  text.remove_prefix(part.size());
  return true;
}

// "<number><separator><number>" and nothing else.
bool IsNumberPair(std::wstring_view text, std::wstring_view separator) {
  return TakeNumber(text) && Take(text, separator) && TakeNumber(text) && text.empty();
}

bool IsBaseName(std::wstring_view name) {
  for (const auto fixed : kFixedNames)
    if (name == fixed) return true;
  // Beyond the fixed list, a staged signature carrying a run's suffix also counts as a base, e.g.
  // "database.db.sig-new.412.3".
  return Take(name, kStaged) && Take(name, L".") && IsNumberPair(name, L".");
}

}  // namespace

bool IsStagedSignatureName(std::wstring_view name) {
  const std::wstring lower = AsciiLower(name);
  std::wstring_view rest = lower;
  // Either the bare name or exactly two dot-separated numbers after it; "database.db.sig-new.5"
  // fails.
  return Take(rest, kStaged) && (rest.empty() || (Take(rest, L".") && IsNumberPair(rest, L".")));
}

bool IsProductDataFile(std::wstring_view name) {
  const std::wstring lower = AsciiLower(name);
  std::wstring_view rest = lower;
  if (IsBaseName(rest)) return true;
  // "~velm-update-412-3.part" leaves "412-3.part" after the prefix: it ends in ".part" and "412-3"
  // is a number pair.
  if (Take(rest, L"~velm-update-")) return rest.size() > 5 && rest.substr(rest.size() - 5) == L".part" &&
                                           IsNumberPair(rest.substr(0, rest.size() - 5), L"-");
  // "<base>.<pid>.<n>.tmp": the base is what is left before the last three parts.
  if (rest.size() < 4 || rest.substr(rest.size() - 4) != L".tmp") return false;
  rest.remove_suffix(4);
  const size_t counter = rest.find_last_of(L'.');
  if (counter == std::wstring_view::npos) return false;
  // For "settings.dat.77.3": counter is the dot before 3 and pid the dot before 77, so the base is
  // "settings.dat"; a pid of 0 would leave an empty base and is rejected.
  const size_t pid = rest.find_last_of(L'.', counter == 0 ? 0 : counter - 1);
  if (pid == std::wstring_view::npos || pid == 0) return false;
  return IsNumberPair(rest.substr(pid + 1), L".") && IsBaseName(rest.substr(0, pid));
}

}  // namespace velm
