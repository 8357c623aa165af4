#pragma once
// Whether the install run may put the shipped database in place: the same
// rule as an online update. The shipped database must be signed by a trusted
// key; it goes in only when it is newer than the installed one or nothing
// valid is installed, so a re-run of an older installer never takes a newer
// database back. Pure: signatures, sizes and digests in, a choice out.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "client/database/DbSignature.h"

namespace velm {

// A database file as found: its signature file (nullopt: none), size and SHA-256.
struct SignedDatabaseFile {
  std::optional<std::span<const uint8_t>> signature;
  uint64_t size = 0;
  Sha256Digest sha256{};
};

enum class ShippedCopy {
  Copy,    // the shipped database and its signature go in
  Keep,    // the installed one is as new or newer
  Refuse,  // the shipped database is not validly signed: never put in place
};

struct ShippedDatabaseChoice {
  ShippedCopy what = ShippedCopy::Refuse;
  DbSigFault shippedFault = DbSigFault::None;
  uint64_t shippedVersion = 0;
  // Why nothing valid is installed (Missing also when there is no database.db).
  DbSigFault installedFault = DbSigFault::None;
  bool installedDatabase = false;  // a database.db exists
  uint64_t installedVersion = 0;   // 0: nothing valid installed
};

// The version a signature gives a database file (0 with the fault when it
// does not parse, verify or sign exactly this file).
struct SignedVersion {
  DbSigFault fault = DbSigFault::None;
  uint64_t version = 0;
};
SignedVersion SignedVersionOf(const SignedDatabaseFile& file, std::span<const TDbKey> keys);

// `installed` is nullopt when the data folder holds no database.db.
ShippedDatabaseChoice ChooseShippedDatabase(const SignedDatabaseFile& shipped,
                                            const std::optional<SignedDatabaseFile>& installed,
                                            std::span<const TDbKey> keys);

// The log line saying which way it went.
std::wstring ShippedDatabaseLogText(const ShippedDatabaseChoice& choice);

}  // namespace velm
