#include <windows.h>
#include <shlobj.h>

#include "shared/AppFolders.h"
#include "shared/ModulePath.h"

namespace velm {
namespace {

std::wstring CommonDocuments() {
  wchar_t path[MAX_PATH] = {};
  // An unresolvable folder counts as empty: DataFolder becomes "\Velmora\".
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_CURRENT, path)))
    return {};
  return path;
}

struct Folders {
  std::wstring application = FolderPart(RunningProgramPath());
  std::wstring data = DataFolderFrom(CommonDocuments());
};

// Computed on first use, once, whichever thread asks first: the shell's
// folder lookup is not needed before the first window and the tray icon.
const Folders& Computed() {
  static const Folders folders;
  return folders;
}

}  // namespace

std::wstring ApplicationFolder() { return Computed().application; }
std::wstring DataFolder() { return Computed().data; }

}  // namespace velm
