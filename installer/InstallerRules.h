#pragma once
// The installer's decisions that need no system call: which run a command
// line asks for, and how a program path becomes a command line.
#include <string>
#include <string_view>
#include <vector>

namespace velm {

inline constexpr wchar_t kUninstallSwitch[] = L"/uninstall";

// The uninstall run needs "/uninstall" as the first argument, exactly (letter
// case included); every other command line is an install run. `args` starts
// with the program itself, as argv does.
bool IsUninstallRun(const std::vector<std::wstring>& args);

// A path as a command line: quoted when it holds a blank, so the system never
// tries "C:\Program.exe" first; unchanged otherwise (and when quoted already).
std::wstring CommandLineForPath(std::wstring_view path);

}  // namespace velm
