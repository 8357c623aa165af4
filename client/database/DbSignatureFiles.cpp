/*
 * Finds, installs and tidies the signature file beside database.db. ReadDatabaseFacts hashes
 * database.db once, and InstalledIn and VersionSigning weigh database.db.sig and each staged file
 * against those facts. RepairSignature lists the staged files, picks the highest version that
 * signs database.db as it is without going below the floor, moves it over database.db.sig and
 * removes the rest. StageSignature, CommitSignature and DiscardStagedSignature hand a run's own
 * two-step move to the file layer.
 */
#include "client/database/DbSignatureFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "client/database/Database.h"
#include "client/database/DbAcceptance.h"
#include "shared/AsciiCase.h"
#include "shared/FileLayer.h"

namespace velm {
namespace {

std::wstring In(const std::wstring& folder, std::wstring_view name) { return folder + std::wstring(name); }

// Every staged signature and temp file in the folder (not folders of such a name).
std::vector<std::wstring> StagedFilesIn(const std::wstring& folder) {
  namespace fs = std::filesystem;
  std::vector<std::wstring> found;
  std::error_code error;
  // An error from opening or advancing the listing ends the loop quietly with what was found so
  // far; a folder that cannot be listed yields nothing, and RepairSignature then reports Nothing.
  for (fs::directory_iterator it(fs::path(folder), error), end; !error && it != end; it.increment(error)) {
    const std::wstring name = it->path().filename().wstring();
    if (!IsStagedSignatureName(name) && !IsStagedSignatureTempName(name)) continue;
    std::error_code kindError;
    // symlink_status judges the entry itself, not a link's target, so a link named like a staged
    // file stays in the list and is later removed.
    if (fs::is_directory(it->symlink_status(kindError))) continue;
    found.push_back(In(folder, name));
  }
  return found;
}

// database.db's size and digest; nullopt when there is none to read.
struct DatabaseFacts {
  uint64_t size = 0;
  Sha256Digest sha256{};
};
std::optional<DatabaseFacts> ReadDatabaseFacts(const std::wstring& folder) {
  try {
    // Any TFileError from opening or mapping, a missing file among them, becomes nullopt below.
    const auto database = MappedFile::Open(In(folder, L"database.db"), kMaxDatabaseFileSize);
    return DatabaseFacts{database->Bytes().size(), Sha256Of(database->Bytes())};
  } catch (const TFileError&) {
    return std::nullopt;  // no database to sign
  }
}

// The version of a signature that signs the database described, else nullopt.
std::optional<uint64_t> VersionSigning(std::span<const uint8_t> signature, const std::optional<DatabaseFacts>& db,
                                       std::span<const TDbKey> keys) {
  // With no database facts no signature can qualify. The version is parsed only after
  // StagedSignatureFits has accepted the bytes, so the field it reads has passed the checks.
  if (!db || !StagedSignatureFits(signature, db->size, db->sha256, keys)) return std::nullopt;
  return ParseDbSignature(signature).signature.version;
}

InstalledDatabase InstalledIn(const std::wstring& folder, std::span<const TDbKey> keys,
                              const std::optional<DatabaseFacts>& database) {
  InstalledDatabase installed;
  const auto file = ReadSignatureFile(In(folder, kDatabaseSignatureName));
  if (!file) return installed;
  installed.signedVersion = InstalledVersionOf(std::span<const uint8_t>(*file), keys);
  // signedVersion can be nonzero while intact is false, for example when database.db is missing;
  // it still serves as the floor.
  installed.intact = installed.signedVersion != 0 && VersionSigning(*file, database, keys).has_value();
  return installed;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadSignatureFile(const std::wstring& path) {
  if (!FileExists(path)) return std::nullopt;
  try {
    // A limit of 129 bytes lets an oversized file show as one byte too long, so the parse reports
    // Oversized.
    return ReadWholeFile(path, kDbSignatureSize + 1);
  } catch (const TFileError&) {
    // Larger than any signature (or unreadable): fails the parse as oversized.
    return std::vector<uint8_t>(kDbSignatureSize + 1);
  }
}

InstalledDatabase ReadInstalledDatabase(const std::wstring& folder, std::span<const TDbKey> keys) {
  return InstalledIn(folder, keys, ReadDatabaseFacts(folder));
}

uint64_t InstalledDatabaseVersion(const std::wstring& folder, std::span<const TDbKey> keys) {
  return ReadInstalledDatabase(folder, keys).Version();
}

StagedSignature StageSignature(const std::wstring& folder, std::span<const uint8_t> signature) {
  // The staged file is created new beside the staged name; CommitSignature later moves this exact
  // path.
  return StagedSignature{CreateUniqueFileBeside(In(folder, kStagedSignatureName), signature)};
}

void CommitSignature(const std::wstring& folder, const StagedSignature& staged) {
  MoveFileOver(staged.path, In(folder, kDatabaseSignatureName));
}

void DiscardStagedSignature(const StagedSignature& staged) { RemoveFile(staged.path); }

SignatureRepair RepairSignature(const std::wstring& folder, std::span<const TDbKey> keys, uint64_t floor) {
  const std::vector<std::wstring> staged = StagedFilesIn(folder);
  if (staged.empty()) return SignatureRepair::Nothing;
  const std::optional<DatabaseFacts> database = ReadDatabaseFacts(folder);
  const InstalledDatabase installed = InstalledIn(folder, keys, database);
  // Never below what database.db.sig already says, even when it signs other bytes.
  floor = std::max(floor, installed.signedVersion);
  const std::wstring* best = nullptr;
  uint64_t bestVersion = 0;
  for (const std::wstring& path : staged) {
    if (AsciiLower(path).ends_with(L".tmp")) continue;  // a writer's temp file: never complete
    const auto bytes = ReadSignatureFile(path);
    if (!bytes) continue;
    const std::optional<uint64_t> version = VersionSigning(*bytes, database, keys);
    // Only a strictly higher version replaces the pick, so among equal versions the first listed
    // wins. With a floor of 7 and staged versions 5, 9 and 9, the first 9 is chosen.
    if (version && *version >= floor && (!best || *version > bestVersion)) {
      best = &path;
      bestVersion = *version;
    }
  }
  // An equal version over an intact signature changes nothing.
  if (best && installed.intact && bestVersion == installed.signedVersion) best = nullptr;
  // This move happens before the cleanup loop, so the chosen file is already gone when the others
  // are removed.
  if (best) MoveFileOver(*best, In(folder, kDatabaseSignatureName));
  for (const std::wstring& path : staged) {
    // best points into `staged`, so comparing addresses skips exactly the moved file even when two
    // paths hold equal versions.
    if (best && &path == best) continue;
    RemoveFile(path);
  }
  // Discarded covers both no staged file qualifying and a pick dropped as no change; either way
  // every staged file was removed.
  return best ? SignatureRepair::Completed : SignatureRepair::Discarded;
}

// A missing name or a writable file can take the move, so neither gets a message.
std::optional<std::wstring> SignatureNameBlocked(const std::wstring& folder) {
  const std::wstring path = In(folder, kDatabaseSignatureName);
  switch (KindOfPath(path)) {
    case PathKind::Missing:
    case PathKind::File:
      return std::nullopt;
    case PathKind::Folder:
      return L"a folder named " + path + L" is in the way of the database's signature";
    case PathKind::ReadOnlyFile:
      return L"the read-only file " + path + L" cannot be replaced by the new database's signature";
    case PathKind::Other:
      break;
  }
  // Reached only for PathKind::Other, since every other case returns inside the switch.
  return L"something that is not a file is named " + path + L", in the way of the database's signature";
}

}  // namespace velm
