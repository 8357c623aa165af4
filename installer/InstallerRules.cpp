#include "installer/InstallerRules.h"

namespace velm {

bool IsUninstallRun(const std::vector<std::wstring>& args) {
  return args.size() > 1 && args[1] == kUninstallSwitch;
}

std::wstring CommandLineForPath(std::wstring_view path) {
  const bool quoted = path.size() >= 2 && path.front() == L'"' && path.back() == L'"';
  if (quoted || path.find_first_of(L" \t") == std::wstring_view::npos) return std::wstring(path);
  return L"\"" + std::wstring(path) + L"\"";
}

}  // namespace velm
