/*
 * Decides whether a downloaded database's signature lets it be installed. Each check parses the
 * signature file, verifies it against the trusted keys, matches it to the downloaded bytes' size
 * and SHA-256, and then compares versions. DbAcceptance carries the highest accepted version from
 * one Judge call to the next, so calls must follow list order. The kept-version helpers turn that
 * floor to and from decimal text.
 */
#include "client/database/DbAcceptance.h"

namespace velm {

uint64_t InstalledVersionOf(std::optional<std::span<const uint8_t>> signatureFile, std::span<const TDbKey> keys) {
  // Only the signature's own parse and verification count here; the database's size and hash are
  // not compared.
  if (!signatureFile) return 0;
  const DbSigParse parsed = ParseDbSignature(*signatureFile);
  if (parsed.fault != DbSigFault::None || VerifyDbSignature(parsed.signature, keys) != DbSigFault::None) return 0;
  return parsed.signature.version;
}

DbVerdict DbAcceptance::Judge(std::optional<std::span<const uint8_t>> signatureFile, uint64_t databaseSize,
                              const Sha256Digest& databaseHash) {
  DbVerdict verdict;
  // A missing file is refused before any parsing, and the verdict has no version.
  if (!signatureFile) {
    verdict.fault = DbSigFault::Missing;
    return verdict;
  }
  const DbSigParse parsed = ParseDbSignature(*signatureFile);
  verdict.fault = parsed.fault;
  if (verdict.fault != DbSigFault::None) return verdict;
  verdict.version = parsed.signature.version;
  verdict.fault = CheckSignedDatabase(parsed.signature, keys_, databaseSize, databaseHash);
  if (verdict.fault != DbSigFault::None) return verdict;
  // Newer accepts and raises the floor. Same accepts only when database.db was not already the
  // floor's signed version, which is a repair. After either, a second download of that version is
  // judged Same. Older leaves the kind as Refuse.
  switch (CompareDbVersion(parsed.signature.version, current_)) {
    case DbVersionOrder::Newer:
      verdict.kind = DbVerdictKind::Accept;
      current_ = parsed.signature.version;
      installedAtFloor_ = true;
      break;
    case DbVersionOrder::Same:
      verdict.kind = installedAtFloor_ ? DbVerdictKind::Same : DbVerdictKind::Accept;
      installedAtFloor_ = true;
      break;
    case DbVersionOrder::Older:
      verdict.fault = DbSigFault::NotNewer;
      break;
  }
  return verdict;
}

uint64_t KeptDbVersionOf(std::wstring_view text) {
  // Twenty digits is the most a uint64_t can need, so longer text is refused without parsing.
  if (text.empty() || text.size() > 20) return 0;
  uint64_t version = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - L'0');
    // The overflow is caught before the multiply. "18446744073709551615" parses, but
    // "18446744073709551616" meets version 1844674407370955161 > (UINT64_MAX - 6) / 10 and gives
    // 0.
    if (version > (UINT64_MAX - digit) / 10) return 0;
    version = version * 10 + digit;
  }
  return version;
}

std::wstring KeptDbVersionText(uint64_t version) { return std::to_wstring(version); }

bool StagedSignatureFits(std::span<const uint8_t> staged, uint64_t databaseSize, const Sha256Digest& databaseHash,
                         std::span<const TDbKey> keys) {
  const DbSigParse parsed = ParseDbSignature(staged);
  return parsed.fault == DbSigFault::None &&
         CheckSignedDatabase(parsed.signature, keys, databaseSize, databaseHash) == DbSigFault::None;
}

}  // namespace velm
