/*
 * Returns the running executable's path, starting with a MAX_PATH buffer and doubling it while
 * GetModuleFileNameW fills it completely.
 */
#include "shared/ModulePath.h"

#include <windows.h>

#include <vector>

namespace velm {

std::wstring RunningProgramPath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(buf.size() * 2);  // truncated: try a larger buffer
  }
}

}  // namespace velm
