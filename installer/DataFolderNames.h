#pragma once
// The names of the files the product makes in the data folder, so the
// installer removes those and nothing else. Pure; letters A-Z compared
// without case, as Windows compares names.
#include <string_view>

namespace velm {

// A staged signature: "database.db.sig-new" (fixed, from earlier builds) or
// a run's own "database.db.sig-new.<pid>.<n>".
bool IsStagedSignatureName(std::wstring_view name);

// Every file the programs make in the data folder: the settings store and
// the copy kept of an unreadable one, the database, its signature, the
// wizard's backup, a load's unpacked and decrypted containers, staged
// signatures, each of these with a writer's temp suffix ".<pid>.<n>.tmp",
// and the wizard's downloads "~velm-update-<pid>-<n>.part".
bool IsProductDataFile(std::wstring_view name);

}  // namespace velm
