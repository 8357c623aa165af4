// Loader of the DLLs a program imports late (cmake/DelayLoad.cmake): on the
// first call into one of them the runtime asks this hook for the module. It
// comes from the system folder only; a copy of the same name beside the
// program or on the search path is never loaded. Compiled into each program
// that imports late, so the runtime finds the hook before its own empty one.
#include <windows.h>
#include <delayimp.h>

#include <string>

#include "shared/Logger.h"
#include "shared/SystemLibrary.h"

namespace {

FARPROC WINAPI LoadFromSystemFolder(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
  const std::string narrow(info->szDll);
  const std::wstring name(narrow.begin(), narrow.end());  // DLL names in import tables are ASCII
  if (HMODULE module = velm::LoadSystemLibrary(name.c_str())) return reinterpret_cast<FARPROC>(module);
  // Returning nothing would let the runtime search the program's folder.
  const std::wstring text = L"A system file is missing or damaged: " + name;
  velm::LogMessage(text + L" " + velm::LastErrorText(),
                   L"LoadFromSystemFolder");
  ::FatalAppExitW(0, text.c_str());
  return nullptr;
}

}  // namespace

// Declared with C linkage in <delayimp.h>.
PfnDliHook __pfnDliNotifyHook2 = LoadFromSystemFolder;
