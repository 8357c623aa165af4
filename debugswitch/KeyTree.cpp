#include "debugswitch/KeyTree.h"

#include <vector>

#include "shared/WinHandle.h"
#include "ui/ErrorReport.h"

namespace velm {

LSTATUS DeleteKeyTree(HKEY root, const std::wstring& rootName, const std::wstring& path) {
  HKEY raw = nullptr;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &raw) != ERROR_SUCCESS)
    throw ui::Error(L"Unable to open key \"" + rootName + L"\\" + path + L"\" for write");
  LSTATUS rc = ERROR_SUCCESS;
  {
    UniqueHKey key(raw);
    DWORD subKeys = 0, longest = 0;
    rc = ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
    std::vector<wchar_t> name(longest + 1);
    // From the highest index down, so deleting one never shifts the next.
    for (DWORD i = subKeys; rc == ERROR_SUCCESS && i-- > 0;) {
      DWORD length = static_cast<DWORD>(name.size());
      rc = ::RegEnumKeyExW(key.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_SUCCESS)
        rc = DeleteKeyTree(root, rootName, path + L"\\" + std::wstring(name.data(), length));
    }
  }  // closed before the key itself goes
  if (rc != ERROR_SUCCESS) return rc;
  return ::RegDeleteKeyW(root, path.c_str());
}

}  // namespace velm
