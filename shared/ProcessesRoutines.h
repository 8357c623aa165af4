#pragma once
// Finding the running processes started from a given executable.
#include <string>
#include <string_view>

#include "shared/AsciiCase.h"
#include "shared/IntegerArray.h"

namespace velm {

// Ids of the running processes whose executable is `path` (letters A-Z compared
// without case), in the order the system enumerates them. Never fails: what
// cannot be inspected is left out.
TIntegerArray FindProcessesByPath(std::wstring_view path);

// Turns the native-style paths of system processes ("\SystemRoot\System32\x",
// "\??\C:\...\x") into systemPrefix + file name; other paths pass unchanged.
std::wstring NormalizeProcessPath(std::wstring_view modulePath, std::wstring_view systemPrefix);

}  // namespace velm
