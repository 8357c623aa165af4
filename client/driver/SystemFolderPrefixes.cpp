/*
 * Reads the three folder prefixes from this machine at each call and converts them to UTF-16,
 * giving an empty string when one cannot be read.
 */
#include "client/driver/SystemFolderPrefixes.h"

#include <windows.h>

#include <vector>

#include "shared/AppFolders.h"
#include "shared/Registry.h"
#include "shared/Utf16Text.h"

namespace velm {
namespace {}  // namespace

std::u16string SystemFolderPrefixes::WindowsFolder() const {
  wchar_t dir[MAX_PATH + 1] = {};
  const UINT n = ::GetWindowsDirectoryW(dir, MAX_PATH + 1);
  // Zero is a failure and a value above MAX_PATH is the size the path would need, so both give an
  // empty prefix.
  if (n == 0 || n > MAX_PATH) return {};
  return AsUtf16(std::wstring(dir, n));
}

std::u16string SystemFolderPrefixes::ClientFolder() const { return AsUtf16(ApplicationFolder()); }

std::u16string SystemFolderPrefixes::ProgramFilesFolder() const {
  const auto value = ReadRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                        L"ProgramFilesDir");
  return value ? AsUtf16(*value) : std::u16string();
}

}  // namespace velm
