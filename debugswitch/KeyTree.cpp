/*
 * Deletes a registry key and every key below it, depth first: each sub-key is reopened by its full
 * path and emptied by this same function before its parent is deleted, and the first failing code
 * ends the walk.
 */
#include "debugswitch/KeyTree.h"

#include <vector>

#include "shared/Registry.h"
#include "ui/ErrorReport.h"

namespace velm {

LSTATUS DeleteKeyTree(HKEY root, const std::wstring& rootName, const std::wstring& path) {
  LSTATUS rc = ERROR_SUCCESS;
  {
    const RegistryKey key = OpenRegistryKey(root, path.c_str(), KEY_ALL_ACCESS);
    if (!key) throw ui::Error(L"Unable to open key \"" + rootName + L"\\" + path + L"\" for write");
    DWORD subKeys = 0, longest = 0;
    rc = ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
    // longest leaves out the terminating zero, hence the extra slot; if the query failed, rc skips
    // the loop and is returned.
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
