#pragma once
// Which names in the data folder are the product's own: the client's repair
// of a run cut short and the installer's removal of the user's data take
// these and nothing else. Pure; letters A-Z compared without case, as
// Windows compares names.
#include <string_view>

namespace velm {

// A staged signature: "database.db.sig-new" (fixed, from earlier builds) or
// a run's own "database.db.sig-new.<pid>.<n>".
bool IsStagedSignatureName(std::wstring_view name);

// A writer's temp file "<name>.<pid>.<n>.tmp" of a staged signature, left by
// a run killed while it wrote one.
bool IsStagedSignatureTempName(std::wstring_view name);

// Every file the programs make in the data folder: the settings store and
// the copy kept of an unreadable one, the database, its signature, the
// wizard's backup, a load's unpacked and decrypted containers, staged
// signatures, each of these with a writer's temp suffix ".<pid>.<n>.tmp",
// and the wizard's downloads "~velm-update-<pid>-<n>.part".
bool IsProductDataFile(std::wstring_view name);

}  // namespace velm
