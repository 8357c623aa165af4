#pragma once
// Which downloaded databases an update run may put in place: each must come
// with a signature that parses, names a trusted key, verifies, signs exactly
// the downloaded bytes, and is newer than what is installed (or than the
// entry put in place before it). Pure: bytes and digests in, verdicts out.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/database/DbSignature.h"

namespace velm {

// The installed version: that of a signature that parses and verifies; 0 when
// there is none (nothing valid installed).
uint64_t InstalledVersionOf(std::optional<std::span<const uint8_t>> signatureFile, std::span<const TDbKey> keys);

enum class DbVerdictKind {
  Accept,  // put it in place
  Same,    // valid, the version installed already: nothing to do
  Refuse,  // `fault` says which check failed
};

struct DbVerdict {
  DbVerdictKind kind = DbVerdictKind::Refuse;
  DbSigFault fault = DbSigFault::None;
  uint64_t version = 0;  // the signature's, once it parsed
};

class DbAcceptance {
 public:
  // `floor`: the highest version known to have been installed (nothing older
  // goes in). `installedAtFloor`: database.db is that version, signed as it is;
  // when it is not (missing, damaged, another database), a download of the
  // floor's version goes in to repair it.
  DbAcceptance(uint64_t floor, std::span<const TDbKey> keys, bool installedAtFloor = true)
      : current_(floor), keys_(keys), installedAtFloor_(installedAtFloor) {}

  // One download, in list order. An accepted one becomes the version the next
  // must be newer than.
  DbVerdict Judge(std::optional<std::span<const uint8_t>> signatureFile, uint64_t databaseSize,
                  const Sha256Digest& databaseHash);
  uint64_t CurrentVersion() const { return current_; }

 private:
  uint64_t current_;
  std::span<const TDbKey> keys_;
  bool installedAtFloor_;
};

// The highest version the client accepted, as kept in its settings (decimal
// text): 0 for anything else, so a damaged value only loses the floor it adds.
uint64_t KeptDbVersionOf(std::wstring_view text);
std::wstring KeptDbVersionText(uint64_t version);

// A signature staged beside database.db by a run cut short between moving the
// database and moving its signature: completed only when it signs
// database.db as it is now.
bool StagedSignatureFits(std::span<const uint8_t> staged, uint64_t databaseSize, const Sha256Digest& databaseHash,
                         std::span<const TDbKey> keys);

}  // namespace velm
