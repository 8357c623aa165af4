#pragma once
// Opening a document or address with the shell's "open" verb.
#include <windows.h>

#include <string>

namespace velm::ui {

// Opens `target` (a file or web address) for `owner` with the verb "open", no
// parameters and no folder. A missing browser or file is not an error the
// caller can do anything about: the result is only logged.
void ShellOpen(HWND owner, const std::wstring& target, int showCommand);

}  // namespace velm::ui
