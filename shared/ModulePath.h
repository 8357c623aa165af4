#pragma once
#include <string>

namespace velm {

// Full path of the running executable, however long.
std::wstring RunningProgramPath();

}  // namespace velm
