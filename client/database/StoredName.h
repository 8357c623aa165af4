#pragma once
// Names that the packed container asks to be written into the data folder.
// Only plain names pass: a name that is a path, a device or one of the data
// folder's own files could write or overwrite files outside the container.
#include <span>
#include <string>
#include <string_view>

namespace velm {

// A stored name (folder and file name) longer than this is refused: the data
// folder, the name and the writer's temp suffix must stay within the path
// length Windows allows.
inline constexpr size_t kMaxStoredNameLength = 128;

// Why `component` may not name a file or folder in the data folder; empty when
// it may. Only printable ASCII passes: beyond it, which names Windows takes
// for one file depends on the volume's case table. Refused: empty, "." or
// "..", "\", "/", ":", characters Windows does not allow in names, a trailing
// dot or blank (Windows drops them, so the name would differ from what was
// checked), device names (CON, NUL, COM1, LPT1, ... with or without an
// extension), and an 8.3 name holding "~", the form of the short names
// Windows gives long names (THREAT~1.DAT, DB_B~HJF.DB), which opens that
// other file.
std::wstring NameComponentFault(std::wstring_view component);

// The same for a stored file: its file name, and each level of its folder
// (levels separated by "\"; the folder may be empty). The data folder's own
// files (the database, its backup, the settings, the load's work files, and
// names made from them after a dot, such as "settings.dat.unreadable" and the
// writers' temp files) are refused as file names and as the folder's first level.
std::wstring StoredNameFault(std::wstring_view folder, std::wstring_view fileName);

// Why the stored files of one container, each passing StoredNameFault, cannot
// all be written as themselves; empty when they can. Windows compares names
// without case, so two names differing only in case are one file, and a
// file cannot also be another record's folder.
std::wstring StoredNamesConflict(std::span<const std::wstring> storedNames);

}  // namespace velm
