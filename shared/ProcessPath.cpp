// Pure half of ProcessesRoutines.
#include "shared/LogFormat.h"
#include "shared/ProcessesRoutines.h"

namespace velm {

std::wstring NormalizeProcessPath(std::wstring_view modulePath, std::wstring_view systemPrefix) {
  constexpr std::wstring_view kSystemRoot = L"\\SystemRoot\\System32\\";
  constexpr std::wstring_view kNtPrefix = L"\\??\\";
  // kSystemRoot is 21 units long. The size test asks for at least two units after either prefix.
  const bool native = (modulePath.size() > 22 && modulePath.substr(0, 21) == kSystemRoot) ||
                      (modulePath.size() > 4 && modulePath.substr(0, 4) == kNtPrefix);
  if (!native) return std::wstring(modulePath);
  // Everything before the file name is replaced, whatever folder it named. For example,
  // "\SystemRoot\System32\smss.exe" becomes systemPrefix + "smss.exe".
  return std::wstring(systemPrefix) + std::wstring(FileNamePart(modulePath));
}

}  // namespace velm
