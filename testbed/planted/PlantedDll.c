/* planted.dll: copied beside a program as psapi.dll (or any system DLL's
   name). Loading it leaves "<its own path>.loaded" behind; its functions fail. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH + 8];
    DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      lstrcatW(path, L".loaded");
      HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
      if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
  }
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI EnumProcesses(DWORD* ids, DWORD size, DWORD* returned) {
  (void)ids; (void)size; (void)returned;
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, DWORD* needed) {
  (void)process; (void)modules; (void)size; (void)needed;
  return FALSE;
}

__declspec(dllexport) DWORD WINAPI GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name, DWORD size) {
  (void)process; (void)module; (void)name; (void)size;
  return 0;
}
