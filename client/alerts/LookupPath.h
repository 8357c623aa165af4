#pragma once
// Which paths named by the service the client may open for an icon and a
// version block: plain files on a drive or a share, nothing else. Devices,
// pipes, mailslots and the \\.\ and \\?\ forms can block an open or a read
// for good (or reach the driver and the service themselves), so they are
// never opened because the service named them.
#include <cstddef>
#include <string_view>

namespace velm {

// The longest path the shell's icon lookup takes whole (MAX_PATH less its NUL);
// a longer one would be cut and name another file.
inline constexpr size_t kMaxLookupPath = 259;

// True for "X:\..." and "\\server\share\..." paths of at most kMaxLookupPath
// characters that name no device (CON, NUL, COM1, ...) and no pipe or
// mailslot share.
bool IsPlainFilePath(std::wstring_view path);

}  // namespace velm
