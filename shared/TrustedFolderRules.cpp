/*
 * Turns the facts TrustedFolder gathers into a refusal text, or an empty string when the folder or
 * file may be used. Paths are compared after Plain strips the long-path prefix, turns slashes into
 * backslashes and drops trailing backslashes.
 */
#include "shared/TrustedFolderRules.h"

#include "shared/AsciiCase.h"
#include "shared/DecimalText.h"

namespace velm {
namespace {

// The path as a user writes it: "\\?\C:\x" -> "C:\x", "\\?\UNC\srv\x" -> "\\srv\x",
// without a trailing backslash.
std::wstring Plain(std::wstring_view path) {
  std::wstring out;
  // The UNC form is checked first, since it also begins with the plain long-path prefix.
  if (path.substr(0, 8) == L"\\\\?\\UNC\\") {
    out = L"\\\\" + std::wstring(path.substr(8));
  } else {
    if (path.substr(0, 4) == L"\\\\?\\") path.remove_prefix(4);
    out = path;
  }
  for (auto& c : out)
    if (c == L'/') c = L'\\';
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  return out;
}

std::wstring Quoted(std::wstring_view path) { return L"\"" + std::wstring(path) + L"\""; }

}  // namespace

bool SamePath(std::wstring_view finalPath, std::wstring_view expected) {
  // An empty final path, as when the handle's path could not be read, never matches, so the entry
  // is refused.
  return !finalPath.empty() && AsciiLower(Plain(finalPath)) == AsciiLower(Plain(expected));
}

std::wstring FolderRefusal(const EntryFacts& facts, std::wstring_view expected) {
  const std::wstring name = L"The data folder " + Quoted(expected);
  // A link is refused before anything else, so its owner and target are not judged.
  if (facts.reparsePoint) return name + L" is a link (reparse point): refused, nothing done in it";
  if (!facts.folder) return name + L" is not a folder: refused";
  switch (facts.owner) {
    case EntryOwner::System:
    case EntryOwner::Administrators:
    case EntryOwner::RunningAccount:
      break;
    case EntryOwner::Other:
      return name + L" is owned by another user, not by an administrator or the system: refused";
    case EntryOwner::Unknown:
      return name + L" has an owner that cannot be read: refused";
  }
  if (!SamePath(facts.finalPath, expected))
    return name + L" leads to " + Quoted(Plain(facts.finalPath)) + L": refused";
  return {};
}

std::wstring FileRefusal(const EntryFacts& facts, std::wstring_view expected, FileUse use) {
  const std::wstring name = Quoted(expected);
  if (facts.reparsePoint) return name + L" is a link (reparse point): refused";
  if (facts.folder) return name + L" is a folder, not a file: refused";
  if (!SamePath(facts.finalPath, expected))
    return name + L" leads to " + Quoted(Plain(facts.finalPath)) + L": refused";
  // Hard links count only when writing into the file; Read, Replace and Delete pass with any
  // count.
  if (use == FileUse::WriteInto && facts.links > 1)
    return name + L" has " + DecimalText(facts.links) + L" hard links: refused";
  return {};
}

}  // namespace velm
