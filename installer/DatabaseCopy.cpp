/*
 * Runs the installer's database step in the data folder. It reads the installed database and its
 * signature, may adopt a better staged signature, and copies the shipped pair in when
 * ChooseShippedDatabase says so; staged signatures are cleared only while the run lock is held.
 * Step keeps the files it read and a DatabaseCopy record of what it wrote, so a run that throws
 * midway still reports what it put there. TakeBackDatabase uses that record to remove only the
 * files this run added.
 */
#include "installer/DatabaseCopy.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/database/Database.h"
#include "client/database/DbSignatureFiles.h"
#include "shared/DataFolderNames.h"
#include "installer/ShippedDatabase.h"
#include "shared/AppFolders.h"
#include "shared/DataFolderFiles.h"
#include "shared/DatabaseRunLock.h"
#include "shared/DecimalText.h"
#include "shared/FileLayer.h"
#include "shared/Logger.h"
#include "shared/TrustedFolder.h"

namespace velm {
namespace {

constexpr wchar_t kWhere[] = L"main";
// Without the lock, staged signatures are left alone: they may be a running
// update's.
constexpr uint32_t kLockWaitMs = 120000;

void Log(const std::wstring& line) { LogMessage(line, kWhere); }

const std::wstring kDatabase(kDatabaseFile);
const std::wstring kSignature(kDatabaseSignatureName);

}  // namespace

DatabaseRunLock TakeDatabaseLock() {
  // The lock is returned whatever its status; callers use held() to tell whether they own it.
  DatabaseRunLock lock = DatabaseRunLock::Take(kLockWaitMs);
  if (lock.status() == DatabaseRunLock::Status::Busy)
    Log(L"Another database run held the lock for " + DecimalText(kLockWaitMs / 1000) +
        L" s: the database step goes on without it");
  else if (lock.status() == DatabaseRunLock::Status::Failed)
    Log(L"The database run lock could not be made (" + ErrorText(lock.error()) + L"): the database step goes on without it");
  return lock;
}

namespace {

// A file of the data folder as read: whether it is there, and its bytes.
struct FileBytes {
  bool exists = false;
  std::vector<uint8_t> bytes;
};

FileBytes ReadFile(const TrustedFolder& folder, const std::wstring& name, uint64_t maxSize) {
  FileBytes file;
  if (auto bytes = folder.Read(name, maxSize)) {
    file.exists = true;
    file.bytes = std::move(*bytes);
  }
  return file;
}

// A signature file; one larger than any signature reads as oversized (fails
// the parse).
FileBytes ReadSignature(const TrustedFolder& folder, const std::wstring& name) {
  try {
    // The limit is one byte over the signature size, so an oversized file can be told apart; any
    // error other than ERROR_FILE_TOO_LARGE propagates.
    return ReadFile(folder, name, kDbSignatureSize + 1);
  } catch (const TFileError& e) {
    if (e.Code() != ERROR_FILE_TOO_LARGE) throw;
    FileBytes oversized;
    oversized.exists = true;
    // Zero bytes of the over-limit length stand in for the file, so its size alone makes the parse
    // fail.
    oversized.bytes.resize(kDbSignatureSize + 1);
    return oversized;
  }
}

SignedDatabaseFile FileOf(std::span<const uint8_t> bytes, const FileBytes& signature) {
  SignedDatabaseFile file;
  // An absent signature leaves signature unset, which differs from an empty file; the span points
  // into signature.bytes, which must outlive the result.
  if (signature.exists) file.signature = std::span<const uint8_t>(signature.bytes);
  file.size = bytes.size();
  file.sha256 = Sha256Of(bytes);
  return file;
}

class Step {
 public:
  Step(TrustedFolder& folder, bool staleStagesAreOurs, std::span<const TDbKey> keys)
      : folder_(folder), removeStages_(staleStagesAreOurs), keys_(keys) {}

  DatabaseCopy Run(const FileBytes& shipped, const FileBytes& shippedSignature) {
    installed_ = ReadFile(folder_, kDatabase, kMaxDatabaseFileSize);
    signature_ = ReadSignature(folder_, kSignature);
    // Taken before adoption, so signaturePut depends only on whether database.db.sig was read from
    // disk.
    const bool hadSignature = signature_.exists;
    if (removeStages_) AdoptStagedSignature();
    std::optional<SignedDatabaseFile> installed;
    if (installed_.exists) installed = FileOf(installed_.bytes, signature_);
    // Version 0 stands for no installed database or no valid signature, and that is what valid
    // tests.
    const uint64_t installedVersion = installed ? SignedVersionOf(*installed, keys_).version : 0;

    copy_.valid = installedVersion != 0;
    if (shipped.exists) {
      const ShippedDatabaseChoice choice =
          ChooseShippedDatabase(FileOf(shipped.bytes, shippedSignature), installed, keys_);
      Log(ShippedDatabaseLogText(choice));
      if (choice.what == ShippedCopy::Copy) {
        // Database first, then its signature: a run cut between leaves a
        // database its signature does not sign, which the next run replaces.
        copy_.valid = false;
        folder_.Put(kDatabase, shipped.bytes);
        // Each flag is set only where no file was read before this run, so TakeBackDatabase
        // removes only files this run added.
        copy_.databasePut = !installed_.exists;
        folder_.Put(kSignature, shippedSignature.bytes);
        copy_.signaturePut = !hadSignature;
        copy_.valid = true;
        adopted_ = false;
      }
    }
    if (adopted_ && copy_.valid) {
      folder_.Put(kSignature, signature_.bytes);
      Log(L"Staged signature of the installed database written as its signature");
    }
    // Runs last, so an adopted staged signature's bytes are already written as database.db.sig
    // before the staged files go.
    if (removeStages_) RemoveStages();
    return copy_;
  }

  // What the run did so far (when Run raised midway).
  const DatabaseCopy& Done() const { return copy_; }

 private:
  // A staged signature that signs the installed bytes with a higher version
  // than database.db.sig's is taken as the installed one's (its bytes, read
  // once; the staged file itself is never moved).
  void AdoptStagedSignature() {
    if (!installed_.exists) return;
    // best starts at the current signature's version and must be beaten strictly, so a staged file
    // of equal version is not adopted.
    uint64_t best = SignedVersionOf(FileOf(installed_.bytes, signature_), keys_).version;
    for (const std::wstring& name : folder_.Names()) {
      if (!IsStagedSignatureName(name)) continue;
      try {
        FileBytes staged = ReadSignature(folder_, name);
        if (!staged.exists) continue;
        const uint64_t version = SignedVersionOf(FileOf(installed_.bytes, staged), keys_).version;
        if (version > best) {
          best = version;
          signature_ = std::move(staged);
          adopted_ = true;
        }
      } catch (const TFileError& e) {
        // An unreadable staged file is logged and skipped, so the rest are still tried.
        Log(e.Text());
      }
    }
  }

  void RemoveStages() {
    for (const std::wstring& name : folder_.Names()) {
      if (!IsStagedSignatureName(name)) continue;
      try {
        folder_.Remove(name);
      } catch (const TFileError& e) {
        Log(e.Text());
      }
    }
  }

  TrustedFolder& folder_;
  const bool removeStages_;
  const std::span<const TDbKey> keys_;
  FileBytes installed_, signature_;
  bool adopted_ = false;  // signature_ is a staged one that signs installed_ better
  DatabaseCopy copy_;
};

}  // namespace

DatabaseCopy CopyShippedDatabase() {
  const std::wstring source = ApplicationFolder() + kDatabase;
  FileBytes shippedBytes, shippedSignature;
  try {
    if (FileExists(source)) {
      shippedBytes.bytes = ReadWholeFile(source, kMaxDatabaseFileSize);
      shippedBytes.exists = true;
      if (auto signature = ReadSignatureFile(ApplicationFolder() + kSignature)) {
        shippedSignature.exists = true;
        shippedSignature.bytes = std::move(*signature);
      }
    }
  } catch (const TFileError& e) {
    Log(e.Text());
    // A shipped database that cannot be read is logged and counted as absent, so no copy is
    // attempted.
    shippedBytes = {};
  }
  const DatabaseRunLock lock = TakeDatabaseLock();
  DatabaseCopy done;
  try {
    TrustedFolder folder = TrustedFolder::Open(DataFolder(), true);
    Step step(folder, lock.held(), TrustedDatabaseKeys());
    try {
      return step.Run(shippedBytes, shippedSignature);
    } catch (const TFileError&) {
      // The partial record is saved before the error reaches the outer handler; that handler also
      // catches a folder that cannot be opened, which leaves the record at its defaults.
      done = step.Done();
      throw;
    }
  } catch (const TFileError& e) {
    Log(e.Text());
  }
  // The step failed midway: whether what is there now is whole.
  done.valid = false;
  try {
    // The folder is reopened to judge it as it now stands; any read error leaves valid false.
    const TrustedFolder folder = TrustedFolder::Open(DataFolder(), false);
    const FileBytes installed = ReadFile(folder, kDatabase, kMaxDatabaseFileSize);
    const FileBytes signature = ReadSignature(folder, kSignature);
    done.valid =
        installed.exists && SignedVersionOf(FileOf(installed.bytes, signature), TrustedDatabaseKeys()).version != 0;
  } catch (const TFileError&) {
    // refused or unreadable: not whole
  }
  // databasePut and signaturePut from the partial run are kept, so TakeBackDatabase can still undo
  // them.
  return done;
}

void TakeBackDatabase(const DatabaseCopy& copy) {
  // When this run created nothing, it returns without waiting for the lock.
  if (!copy.databasePut && !copy.signaturePut) return;
  const DatabaseRunLock lock = TakeDatabaseLock();
  try {
    TrustedFolder folder = TrustedFolder::Open(DataFolder(), false);
    // A line is logged only when Remove reports that it removed the file; errors are logged, not
    // thrown.
    if (copy.databasePut && folder.Remove(kDatabase)) Log(L"database.db removed: this run had put it there");
    if (copy.signaturePut && folder.Remove(kSignature)) Log(L"database.db.sig removed: this run had put it there");
  } catch (const TFileError& e) {
    Log(e.Text());
  }
}

}  // namespace velm
