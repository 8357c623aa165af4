#pragma once
// The run of "/removeuserdata" (the package runs it as the system account on
// an uninstall that asks for it): every file the product makes in the data
// folder (IsProductDataFile) and nothing else, then the folder when it is
// empty. The folder is the one the programs use (DataFolder()), opened as a
// TrustedFolder: a link, or a folder a user owns, is refused and nothing in
// it is touched. Each removal and each failure is one log line (location "main").
#include <string>
#include <vector>

namespace velm {

// The failures (empty when everything of ours is gone, or there was no folder).
std::vector<std::wstring> RemoveUserDataRun();

}  // namespace velm
