/*
 * Removes the product's own files from the data folder under the database run lock, then removes
 * the folder if nothing else is left. Failures are collected rather than stopping the run.
 */
#include "installer/UserDataRemoval.h"

#include <windows.h>

#include "shared/DataFolderNames.h"
#include "installer/DatabaseCopy.h"
#include "shared/AppFolders.h"
#include "shared/DecimalText.h"
#include "shared/FileError.h"
#include "shared/Logger.h"
#include "shared/TrustedFolder.h"

namespace velm {

std::vector<std::wstring> RemoveUserDataRun() {
  constexpr wchar_t kWhere[] = L"main";
  const std::wstring path = DataFolder();
  // Only a folder that is not there at all counts as nothing to do. Any other attribute failure
  // goes on to the open below.
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
      (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND)) {
    LogMessage(L"No data folder " + path + L": nothing to remove", kWhere);
    return {};
  }
  // No client's database run writes while the files go.
  const DatabaseRunLock lock = TakeDatabaseLock();
  std::vector<std::wstring> failures;
  try {
    TrustedFolder folder = TrustedFolder::Open(path, false);
    size_t kept = 0;
    for (const std::wstring& name : folder.Names()) {
      if (!IsProductDataFile(name)) {
        ++kept;
        continue;
      }
      // A file that cannot be removed counts as kept, so the folder stays. Its error text joins
      // the failures, and the remaining names are still tried.
      try {
        if (folder.Remove(name)) LogMessage(L"Removed " + folder.Path() + name, kWhere);
      } catch (const TFileError& e) {
        ++kept;
        failures.push_back(e.Text());
      }
    }
    if (kept != 0) {
      LogMessage(L"Data folder " + folder.Path() + L" kept: " + DecimalText(kept) + L" other entries in it",
                 kWhere);
    } else if (const uint32_t error = folder.RemoveIfEmpty(); error != 0) {
      failures.push_back(L"Cannot remove the data folder " + folder.Path() + L": " + ErrorText(error));
    } else {
      LogMessage(L"Removed the data folder " + folder.Path(), kWhere);
    }
  } catch (const TFileError& e) {
    failures.push_back(e.Text());
  }
  return failures;
}

}  // namespace velm
