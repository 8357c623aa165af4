#pragma once
// The settings file replaced in steps over the shared file layer, so that the
// store can look at the file between writing the new bytes and moving them
// in (SettingsFiles::ReplaceIfUnchanged of the system's files).
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace velm {

// Writes `bytes` under a name of this writer's own beside `path` and flushes
// them, then asks `unchanged`: true moves them over `path` in one step; false
// removes them and leaves `path` alone (the result is false). A read-only
// `path` raises before anything is written, as ReplaceFileWith does; any
// failure raises TFileError with `path` as it was.
bool ReplaceSettingsFileIf(const std::wstring& path, std::span<const uint8_t> bytes,
                           const std::function<bool()>& unchanged);

}  // namespace velm
