#pragma once
// The registry through one owner of the key: open or create, read, write.
// Every call gives the system's status code; nothing is logged here.
#include <windows.h>

#include <optional>
#include <string>

#include "shared/WinHandle.h"

namespace velm {

// A key and the status of its open or create; holds a key only on ERROR_SUCCESS.
struct RegistryKey {
  UniqueHKey key;
  LSTATUS status = ERROR_INVALID_HANDLE;

  explicit operator bool() const { return status == ERROR_SUCCESS; }
  HKEY get() const { return key.get(); }
};

RegistryKey OpenRegistryKey(HKEY root, const wchar_t* path, REGSAM access);
// Opens the key, creating it and any missing parent first.
RegistryKey CreateRegistryKey(HKEY root, const wchar_t* path, REGSAM access);

LSTATUS WriteRegistryDword(HKEY key, const wchar_t* name, DWORD value);
// A REG_SZ value, stored with its terminating zero.
LSTATUS WriteRegistryString(HKEY key, const wchar_t* name, const std::wstring& value);
// ERROR_SUCCESS when the value exists, whatever its type.
LSTATUS QueryRegistryValue(HKEY key, const wchar_t* name);
// A REG_SZ value under root\path; nullopt when the key or value is missing,
// of another type or unreadable.
std::optional<std::wstring> ReadRegistryString(HKEY root, const wchar_t* path, const wchar_t* name);

}  // namespace velm
