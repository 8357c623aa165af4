#include "shared/AppFolders.h"

namespace velm {

// For example, "C:\A\b.exe" gives "C:\A\"; a path without a backslash gives an empty string.
std::wstring FolderPart(std::wstring_view path) {
  const auto pos = path.find_last_of(L'\\');
  return pos == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, pos + 1));
}

std::wstring DataFolderFrom(std::wstring_view commonDocuments) {
  return std::wstring(commonDocuments) + L"\\Velmora\\";
}

}  // namespace velm
