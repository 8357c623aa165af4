#pragma once
// database.db's signature in the data folder. A run puts a new database in
// place in two moves, database first, then its signature:
//   StageSignature   the new signature, written through, under a staged name of the run's own
//   (database.db moved into place)
//   CommitSignature  the staged file moved over database.db.sig
// A run cut short between the two leaves database.db with the old signature
// and the new one staged; RepairSignature at the next run's start completes
// the move when the staged signature signs database.db as it is (and lowers
// no version), and removes it otherwise, so database.db never keeps another
// database's signature.
//
// Names in the data folder (the installer and the removal of user data go by them):
//   database.db.sig                 the signature of database.db
//   database.db.sig-new.<pid>.<n>   a signature staged by one run: process id and a number of the
//                                   process, created new (a file, folder or link planted under
//                                   such a name is never written through; the next number is taken)
//   database.db.sig-new             the one staged name of earlier versions
//   any of the above + ".<pid>.<n>.tmp"   a writer's temp file left by a process that was ended
// Every database run on the machine (the client's, the installer's) holds
// DatabaseRunLock from its repair to its commit, so runs never interleave;
// the repair, holding it, looks at every staged name and temp file.
// On the shared file layer: Win32 on Windows, POSIX natively.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/database/DbSignature.h"
#include "shared/DataFolderFiles.h"
#include "shared/DataFolderNames.h"

namespace velm {

// The signature file's bytes (up to one byte more than a signature, so an
// oversized file shows), nullopt when there is none.
std::optional<std::vector<uint8_t>> ReadSignatureFile(const std::wstring& path);

// What is installed. `folder` ends in a backslash.
struct InstalledDatabase {
  // database.db.sig's version when it parses and verifies, else 0: the floor
  // below which no download goes in.
  uint64_t signedVersion = 0;
  // That signature signs database.db as it is (size and SHA-256).
  bool intact = false;
  // The installed version: a missing or damaged database.db has none.
  uint64_t Version() const { return intact ? signedVersion : 0; }
};
InstalledDatabase ReadInstalledDatabase(const std::wstring& folder, std::span<const TDbKey> keys);
// ReadInstalledDatabase(...).Version(): what the windows show.
uint64_t InstalledDatabaseVersion(const std::wstring& folder, std::span<const TDbKey> keys);

// A signature a run has staged: the file's path.
struct StagedSignature {
  std::wstring path;
};
StagedSignature StageSignature(const std::wstring& folder, std::span<const uint8_t> signature);
void CommitSignature(const std::wstring& folder, const StagedSignature& staged);
// Removes a staged signature (a run that did not get to move its database).
void DiscardStagedSignature(const StagedSignature& staged);

enum class SignatureRepair { Nothing, Completed, Discarded };
// Completes the staged signature of the highest version that signs
// database.db as it is and is not below `floor` nor below database.db.sig's
// own version (installing it only when that changes something); every other
// staged signature and temp file goes. Call it holding DatabaseRunLock.
SignatureRepair RepairSignature(const std::wstring& folder, std::span<const TDbKey> keys, uint64_t floor = 0);

// Empty when a signature can be moved over database.db.sig; else what is in
// the way (a folder or a read-only file of that name), for the log and the user.
std::optional<std::wstring> SignatureNameBlocked(const std::wstring& folder);

}  // namespace velm
