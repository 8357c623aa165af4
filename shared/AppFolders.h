#pragma once
// The two folders every file path starts from, computed once, when first asked for.
#include <string>
#include <string_view>

namespace velm {

// The running program's folder, ending in a backslash.
std::wstring ApplicationFolder();

// Common documents folder + "\Velmora\" (settings.dat, database.db).
std::wstring DataFolder();

// Pure parts, for tests.
std::wstring FolderPart(std::wstring_view path);  // up to and including the last backslash
std::wstring DataFolderFrom(std::wstring_view commonDocuments);

}  // namespace velm
