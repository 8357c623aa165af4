#include "shared/ProcessesRoutines.h"

#include <windows.h>

#include <array>
#include <vector>

#include "shared/SystemLibrary.h"
#include "shared/WinHandle.h"

namespace velm {
namespace {

// The process functions come from psapi.dll, loaded from the system folder on first use.
struct Psapi {
  using EnumProcessesFn = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
  using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
  using GetModuleFileNameExFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);

  EnumProcessesFn enumProcesses = SystemFunction<EnumProcessesFn>(L"psapi.dll", "EnumProcesses");
  EnumProcessModulesFn enumProcessModules =
      SystemFunction<EnumProcessModulesFn>(L"psapi.dll", "EnumProcessModules");
  GetModuleFileNameExFn getModuleFileNameEx =
      SystemFunction<GetModuleFileNameExFn>(L"psapi.dll", "GetModuleFileNameExW");

  bool usable() const { return enumProcesses && enumProcessModules && getModuleFileNameEx; }
};

const Psapi& PsapiFunctions() {
  static const Psapi psapi;
  return psapi;
}

std::wstring SystemPrefix() {
  wchar_t dir[MAX_PATH] = {};
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir, n < MAX_PATH ? n : 0) + L"\\";
}

}  // namespace

TIntegerArray FindProcessesByPath(std::wstring_view path) {
  TIntegerArray result;
  const Psapi& psapi = PsapiFunctions();
  if (!psapi.usable()) return result;

  // At most 1024 ids are examined, as many as a 4096-byte buffer holds.
  std::array<DWORD, 1024> ids{};
  DWORD bytes = 0;
  if (!psapi.enumProcesses(ids.data(), sizeof ids, &bytes)) return result;

  const std::wstring wanted = AsciiLower(path);
  const std::wstring prefix = SystemPrefix();
  // Long enough for any path the system reports; long paths still compare whole.
  std::vector<wchar_t> name(32768);
  try {
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
      UniqueHandle process(
          ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, ids[i]));
      if (!process) continue;
      std::array<HMODULE, 1024> modules{};
      DWORD needed = 0;
      if (!psapi.enumProcessModules(process.get(), modules.data(), sizeof modules, &needed)) continue;
      const DWORD n =
          psapi.getModuleFileNameEx(process.get(), modules[0], name.data(), static_cast<DWORD>(name.size()));
      const std::wstring modulePath(name.data(), n);
      if (AsciiLower(NormalizeProcessPath(modulePath, prefix)) == wanted)
        result.Add(static_cast<int32_t>(ids[i]));
    }
  } catch (...) {
    // Out of memory mid-walk: return what was found so far.
  }
  return result;
}

}  // namespace velm
