#include "client/database/DbSignatureFiles.h"

#include "client/database/Database.h"
#include "client/database/DbAcceptance.h"
#include "shared/FileLayer.h"

namespace velm {
namespace {

std::wstring In(const std::wstring& folder, std::wstring_view name) { return folder + std::wstring(name); }

}  // namespace

std::optional<std::vector<uint8_t>> ReadSignatureFile(const std::wstring& path) {
  if (!FileExists(path)) return std::nullopt;
  try {
    return ReadWholeFile(path, kDbSignatureSize + 1);
  } catch (const TFileError&) {
    // Larger than any signature (or unreadable): fails the parse as oversized.
    return std::vector<uint8_t>(kDbSignatureSize + 1);
  }
}

uint64_t InstalledDatabaseVersion(const std::wstring& folder, std::span<const TDbKey> keys) {
  const auto file = ReadSignatureFile(In(folder, kDatabaseSignatureName));
  return file ? InstalledVersionOf(std::span<const uint8_t>(*file), keys) : 0;
}

void StageSignature(const std::wstring& folder, std::span<const uint8_t> signature) {
  ReplaceFileWith(In(folder, kStagedSignatureName), signature);
}

void CommitSignature(const std::wstring& folder) {
  MoveFileOver(In(folder, kStagedSignatureName), In(folder, kDatabaseSignatureName));
}

void DiscardStagedSignature(const std::wstring& folder) { RemoveFile(In(folder, kStagedSignatureName)); }

SignatureRepair RepairSignature(const std::wstring& folder, std::span<const TDbKey> keys) {
  const auto staged = ReadSignatureFile(In(folder, kStagedSignatureName));
  if (!staged) return SignatureRepair::Nothing;
  bool fits = false;
  try {
    const auto database = MappedFile::Open(In(folder, L"database.db"), kMaxDatabaseFileSize);
    fits = StagedSignatureFits(*staged, database->Bytes().size(), Sha256Of(database->Bytes()), keys);
  } catch (const TFileError&) {
    fits = false;  // no database to sign
  }
  if (fits) {
    CommitSignature(folder);
    return SignatureRepair::Completed;
  }
  DiscardStagedSignature(folder);
  return SignatureRepair::Discarded;
}

}  // namespace velm
