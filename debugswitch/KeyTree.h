#pragma once
// Deleting a registry key with everything below it, the highest sub-key
// first, stopping at the first sub-key that cannot go.
#include <windows.h>

#include <string>

namespace velm {

// Returns ERROR_SUCCESS when the key and all its sub-keys are gone, else the
// code of the step that failed. A key (or sub-key) that cannot be opened with
// full access raises ui::Error "Unable to open key "<rootName>\<path>" for write".
LSTATUS DeleteKeyTree(HKEY root, const std::wstring& rootName, const std::wstring& path);

}  // namespace velm
