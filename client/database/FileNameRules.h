#pragma once
// Names that come from outside (the update server's list, a container's
// records) and are joined to a folder must stay inside it: only plain file
// names pass.
#include <optional>
#include <string>
#include <string_view>

namespace velm {

// Why `name` is not a plain file name, or nullopt when it is one: not empty,
// no "\", "/", ":" or other character Windows refuses in names (<>"|?*), no
// control character, not "." or "..", no trailing dot or blank, and not a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without
// an extension).
std::optional<std::wstring> PlainFileNameFault(std::wstring_view name);
inline bool IsPlainFileName(std::wstring_view name) { return !PlainFileNameFault(name); }

}  // namespace velm
