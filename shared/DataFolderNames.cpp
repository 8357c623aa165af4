/*
 * Recognises the product's data-folder names by parsing them. Each name is lower-cased once, then
 * matched against the fixed names, the staged-signature pattern, either of these with a writer's
 * temp suffix, or the update download pattern. Small cursor helpers consume a string_view from the
 * front and report whether the expected part was there.
 */
#include "shared/DataFolderNames.h"

#include <optional>
#include <string>

#include "shared/AsciiCase.h"
#include "shared/DataFolderFiles.h"

namespace velm {
namespace {

// These are lower-case because every caller compares after AsciiLower.
constexpr std::wstring_view kFixedNames[] = {
    kSettingsFile,         kUnreadableSettingsFile, kDatabaseFile,          kDatabaseSignatureName,
    kDatabaseBackupFile,   kDatabaseUnpackedFile,   kDatabaseDecryptedFile, kStagedSignatureName};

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

// Lower-case names only from here on.
bool IsStaged(std::wstring_view name) {
  // For example, "database.db.sig-new.123.4" passes, but "database.db.sig-new.123" fails because
  // one number alone is not a pair.
  return Take(name, kStagedSignatureName) && (name.empty() || (Take(name, L".") && IsNumberPair(name, L".")));
}

bool IsBaseName(std::wstring_view name) {
  for (const auto fixed : kFixedNames)
    if (name == fixed) return true;
  return IsStaged(name);
}

// The name a writer's temp file "<name>.<pid>.<n>.tmp" stands for.
std::optional<std::wstring_view> TempFileBase(std::wstring_view name) {
  if (!name.ends_with(L".tmp")) return std::nullopt;
  name.remove_suffix(4);
  const size_t counter = name.find_last_of(L'.');
  // A dot at position 0 would leave nothing before the numbers, so such names are refused; the
  // check also keeps counter - 1 from wrapping.
  if (counter == std::wstring_view::npos || counter == 0) return std::nullopt;
  const size_t pid = name.find_last_of(L'.', counter - 1);
  if (pid == std::wstring_view::npos || pid == 0) return std::nullopt;
  if (!IsNumberPair(name.substr(pid + 1), L".")) return std::nullopt;
  // For example, "settings.dat.12.3.tmp" drops ".tmp", finds the dots before "3" and "12", and
  // gives "settings.dat".
  return name.substr(0, pid);
}

}  // namespace

bool IsStagedSignatureName(std::wstring_view name) { return IsStaged(AsciiLower(name)); }

bool IsStagedSignatureTempName(std::wstring_view name) {
  const std::wstring lower = AsciiLower(name);
  const auto base = TempFileBase(lower);
  return base && IsStaged(*base);
}

bool IsProductDataFile(std::wstring_view name) {
  const std::wstring lower = AsciiLower(name);
  std::wstring_view rest = lower;
  if (IsBaseName(rest)) return true;
  if (Take(rest, L"~velm-update-"))
    return rest.ends_with(L".part") && IsNumberPair(rest.substr(0, rest.size() - 5), L"-");
  const auto base = TempFileBase(rest);
  return base && IsBaseName(*base);
}

}  // namespace velm
