#include "client/driver/SystemFolderPrefixes.h"

#include <windows.h>

#include <vector>

#include "shared/AppFolders.h"
#include "shared/Utf16Text.h"

namespace velm {
namespace {}  // namespace

std::u16string SystemFolderPrefixes::WindowsFolder() const {
  wchar_t dir[MAX_PATH + 1] = {};
  const UINT n = ::GetWindowsDirectoryW(dir, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return AsUtf16(std::wstring(dir, n));
}

std::u16string SystemFolderPrefixes::ClientFolder() const { return AsUtf16(ApplicationFolder()); }

std::u16string SystemFolderPrefixes::ProgramFilesFolder() const {
  DWORD bytes = 0;
  constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"ProgramFilesDir", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return {};
  std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 1);
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"ProgramFilesDir", RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS)
    return {};
  return AsUtf16(value.data());
}

}  // namespace velm
