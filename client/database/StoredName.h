#pragma once
// Names that the packed container asks to be written into the data folder.
// Only plain names pass: a name that is a path, a device or one of the data
// folder's own files could write or overwrite files outside the container.
#include <string>
#include <string_view>

namespace velm {

// Why `component` may not name a file or folder in the data folder; empty when
// it may. Refused: empty, "." or "..", "\", "/", ":", characters Windows does
// not allow in names or below U+0020, a trailing dot or blank (Windows drops
// them, so the name would differ from what was checked), and device names
// (CON, NUL, COM1, LPT1, ... with or without an extension).
std::wstring NameComponentFault(std::wstring_view component);

// The same for a stored file: its file name, and each level of its folder
// (levels separated by "\"; the folder may be empty). The data folder's own
// files (the database, its backup, the settings, the load's work files) are
// refused as file names too.
std::wstring StoredNameFault(std::wstring_view folder, std::wstring_view fileName);

}  // namespace velm
