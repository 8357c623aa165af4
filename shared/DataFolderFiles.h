#pragma once
// Names of the files that the programs keep in the data folder (DataFolder()).
// The protection service opens the same names, so they never change.
#include <array>
#include <string_view>

namespace velm {

// The encrypted settings store; the service reads it after SETTINGS_UPDATED.
inline constexpr std::wstring_view kSettingsFile = L"settings.dat";
// The threat database; the installer copies it in, an update replaces it.
inline constexpr std::wstring_view kDatabaseFile = L"database.db";
// The update wizard's copy of the database from before its run.
inline constexpr std::wstring_view kDatabaseBackupFile = L"db_backup.db";
// A database load's unpacked container; exists only during the load.
inline constexpr std::wstring_view kDatabaseUnpackedFile = L"db_unpacked.dat";
// Appended to a loaded database's name: its decrypted container, left after a load.
inline constexpr std::wstring_view kDecryptedSuffix = L"_decrypted.dat";
inline constexpr std::wstring_view kDatabaseDecryptedFile = L"database.db_decrypted.dat";
static_assert(kDatabaseDecryptedFile.substr(0, kDatabaseFile.size()) == kDatabaseFile &&
              kDatabaseDecryptedFile.substr(kDatabaseFile.size()) == kDecryptedSuffix);

// The database's signature, and the stem of the names a run stages a new
// one under ("database.db.sig-new.<pid>.<n>"; earlier builds used the stem alone).
inline constexpr std::wstring_view kDatabaseSignatureName = L"database.db.sig";
inline constexpr std::wstring_view kStagedSignatureName = L"database.db.sig-new";
// Where the settings store keeps a settings file it could not read, once.
inline constexpr std::wstring_view kUnreadableSettingsFile = L"settings.dat.unreadable";

// Every name above that exists as a file.
inline constexpr std::array<std::wstring_view, 5> kDataFolderFiles = {
    kDatabaseFile, kDatabaseBackupFile, kSettingsFile, kDatabaseUnpackedFile, kDatabaseDecryptedFile};

}  // namespace velm
