#pragma once
// What code running as the system account refuses in a folder every user may
// write (the data folder): a link (reparse point) in place of the folder or
// of a file in it, a folder whose owner is not trusted, a path that ends
// somewhere other than where it was asked for, and a file with further hard
// links when something is to be written into it. Pure: the facts in, the
// reason out; TrustedFolder gathers the facts on Windows.
#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

// Who owns an entry. Trusted for the folder: the system, the administrators,
// or the account this program runs as (it runs elevated: an administrator).
enum class EntryOwner { System, Administrators, RunningAccount, Other, Unknown };

struct EntryFacts {
  bool folder = false;
  bool reparsePoint = false;  // by the path's attributes or the open handle's
  uint32_t links = 1;         // hard links to a file
  EntryOwner owner = EntryOwner::Unknown;
  std::wstring finalPath;     // where the open handle really is (GetFinalPathNameByHandle)
};

// Whether a final path ("\\?\C:\x\", "\\?\UNC\srv\share\x") names `expected`
// ("C:\x\", "\\srv\share\x"): the prefix and a trailing backslash left
// out, letters A-Z compared without case.
bool SamePath(std::wstring_view finalPath, std::wstring_view expected);

// Why the folder `expected` (the path asked for) may not be used; empty when
// it may. The text names the folder and says what is wrong in plain words.
std::wstring FolderRefusal(const EntryFacts& facts, std::wstring_view expected);

// What is to be done with a file in the trusted folder.
enum class FileUse { Read, Replace, Delete, WriteInto };

// Why the file at `expected` may not be used so; empty when it may.
std::wstring FileRefusal(const EntryFacts& facts, std::wstring_view expected, FileUse use);

}  // namespace velm
