#pragma once
// The one way to look up an optional system function: functions newer than
// the oldest system the product runs on, or in a DLL it does not link. A DLL
// that is not loaded yet is loaded from the system folder only, never from
// the program's folder or the search path, and stays loaded.
#include <windows.h>

namespace velm {

// The function `name` of the system DLL `library` (a file name such as
// L"psapi.dll"), or nullptr when the DLL or the function is missing. A DLL
// the process has loaded already (through its imports or its manifest) is
// used as it is.
FARPROC SystemFunctionAddress(const wchar_t* library, const char* name);

template <typename Fn>
Fn SystemFunction(const wchar_t* library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(SystemFunctionAddress(library, name)));
}

// Loads a DLL from the system folder only; nullptr when it is not there.
HMODULE LoadSystemLibrary(const wchar_t* library);

}  // namespace velm
