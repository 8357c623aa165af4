/*
 * Thin wrappers over the registry API that hand back the raw status. The open and create calls
 * give the handle to RegistryKey's owning key only on success, so after a failure the key stays
 * empty and the status holds the error. ReadRegistryString first asks for the size, then reads the
 * value.
 */
#include "shared/Registry.h"

#include <vector>

namespace velm {

RegistryKey OpenRegistryKey(HKEY root, const wchar_t* path, REGSAM access) {
  HKEY raw = nullptr;
  RegistryKey opened;
  opened.status = ::RegOpenKeyExW(root, path, 0, access, &raw);
  if (opened.status == ERROR_SUCCESS) opened.key.reset(raw);
  return opened;
}

RegistryKey CreateRegistryKey(HKEY root, const wchar_t* path, REGSAM access) {
  HKEY raw = nullptr;
  RegistryKey created;
  created.status = ::RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &raw, nullptr);
  if (created.status == ERROR_SUCCESS) created.key.reset(raw);
  return created;
}

LSTATUS WriteRegistryDword(HKEY key, const wchar_t* name, DWORD value) {
  return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LSTATUS WriteRegistryString(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The byte count includes the terminating zero, so "abc" is stored as 8 bytes.
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LSTATUS QueryRegistryValue(HKEY key, const wchar_t* name) {
  // Every output pointer is null, so only the status tells whether the value exists.
  return ::RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr);
}

std::optional<std::wstring> ReadRegistryString(HKEY root, const wchar_t* path, const wchar_t* name) {
  DWORD bytes = 0;
  if (::RegGetValueW(root, path, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // Room for one more zero: the system adds it when the stored text lacks one.
  std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 1);
  // RegGetValueW reads this as the buffer's capacity, so it is reset to the full buffer after the
  // size query.
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(root, path, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;  // also when the value grew in between
  // Built up to the first zero, so a zero embedded in the stored text cuts the result short.
  return std::wstring(value.data());
}

}  // namespace velm
