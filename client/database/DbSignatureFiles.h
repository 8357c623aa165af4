#pragma once
// database.db's signature in the data folder. A run puts a new database in
// place in two moves, database first, then its signature:
//   StageSignature   the new signature, written through, as database.db.sig-new
//   (database.db moved into place)
//   CommitSignature  database.db.sig-new moved over database.db.sig
// A run cut short between the two leaves database.db with the old signature
// and the new one staged; RepairSignature at the next run's start completes
// the move when the staged signature signs database.db as it is, and removes
// it otherwise, so database.db never keeps another database's signature.
// On the shared file layer: Win32 on Windows, POSIX natively.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/database/DbSignature.h"

namespace velm {

inline constexpr std::wstring_view kDatabaseSignatureName = L"database.db.sig";
inline constexpr std::wstring_view kStagedSignatureName = L"database.db.sig-new";

// The signature file's bytes (up to one byte more than a signature, so an
// oversized file shows), nullopt when there is none.
std::optional<std::vector<uint8_t>> ReadSignatureFile(const std::wstring& path);

// The installed database's version (0: nothing valid installed). `folder` ends in a backslash.
uint64_t InstalledDatabaseVersion(const std::wstring& folder, std::span<const TDbKey> keys);

void StageSignature(const std::wstring& folder, std::span<const uint8_t> signature);
void CommitSignature(const std::wstring& folder);
// Removes a staged signature (a run that did not get to move its database).
void DiscardStagedSignature(const std::wstring& folder);

enum class SignatureRepair { Nothing, Completed, Discarded };
SignatureRepair RepairSignature(const std::wstring& folder, std::span<const TDbKey> keys);

}  // namespace velm
