#include "shared/SystemLibrary.h"

#include <string>

namespace velm {

HMODULE LoadSystemLibrary(const wchar_t* library) {
  if (HMODULE module = ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
  // Systems without the search flags refuse it as a bad parameter: name the
  // file by its full path in the system folder instead.
  if (::GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, n) + L"\\" + library;
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FARPROC SystemFunctionAddress(const wchar_t* library, const char* name) {
  HMODULE module = ::GetModuleHandleW(library);
  if (!module) module = LoadSystemLibrary(library);  // kept for the life of the process
  return module ? ::GetProcAddress(module, name) : nullptr;
}

}  // namespace velm
