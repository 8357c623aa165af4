/*
 * Decides whether the shipped database may replace the installed one, and words that decision for
 * the log. SignedVersionOf turns each file's signature into either a version or a fault.
 * ChooseShippedDatabase runs it on both files and compares the two versions.
 * ShippedDatabaseLogText reads only the resulting choice, so it needs no keys or files of its own.
 */
#include "installer/ShippedDatabase.h"

#include "shared/DecimalText.h"
#include "shared/Utf8.h"

namespace velm {
namespace {

// Gives the version number, then its date from DbVersionDate in parentheses.
std::wstring VersionText(uint64_t version) {
  return DecimalText(version) + L" (" + FromUtf8(DbVersionDate(version)) + L")";
}

std::wstring FaultText(DbSigFault fault) { return FromUtf8(DbSigFaultText(fault)); }

}  // namespace

// Three checks in order, and the first that fails ends the check with its fault and version 0: the
// signature file must exist, it must parse, and it must pass CheckSignedDatabase with the keys and
// this file's size and digest.
SignedVersion SignedVersionOf(const SignedDatabaseFile& file, std::span<const TDbKey> keys) {
  if (!file.signature) return {DbSigFault::Missing, 0};
  const DbSigParse parsed = ParseDbSignature(*file.signature);
  if (parsed.fault != DbSigFault::None) return {parsed.fault, 0};
  const DbSigFault fault = CheckSignedDatabase(parsed.signature, keys, file.size, file.sha256);
  if (fault != DbSigFault::None) return {fault, 0};
  return {DbSigFault::None, parsed.signature.version};
}

ShippedDatabaseChoice ChooseShippedDatabase(const SignedDatabaseFile& shipped,
                                            const std::optional<SignedDatabaseFile>& installed,
                                            std::span<const TDbKey> keys) {
  ShippedDatabaseChoice choice;
  const SignedVersion ours = SignedVersionOf(shipped, keys);
  choice.shippedFault = ours.fault;
  choice.shippedVersion = ours.version;
  // This records only that the file exists. Its signature may still fail, leaving installedVersion
  // at 0.
  choice.installedDatabase = installed.has_value();
  if (installed) {
    const SignedVersion theirs = SignedVersionOf(*installed, keys);
    choice.installedFault = theirs.fault;
    choice.installedVersion = theirs.version;
  } else {
    choice.installedFault = DbSigFault::Missing;
  }
  if (ours.fault != DbSigFault::None) {
    choice.what = ShippedCopy::Refuse;
  } else {
    // A valid shipped version is never 0, so it is newer than nothing valid.
    choice.what = CompareDbVersion(ours.version, choice.installedVersion) == DbVersionOrder::Newer
                      ? ShippedCopy::Copy
                      : ShippedCopy::Keep;
  }
  return choice;
}

std::wstring ShippedDatabaseLogText(const ShippedDatabaseChoice& choice) {
  switch (choice.what) {
    case ShippedCopy::Refuse:
      return L"Shipped database not copied: " + FaultText(choice.shippedFault);
    case ShippedCopy::Keep:
      return L"Installed database version " + VersionText(choice.installedVersion) +
             L" kept: the shipped version " + VersionText(choice.shippedVersion) + L" is not newer";
    case ShippedCopy::Copy:
      break;
  }
  const std::wstring copied = L"Shipped database version " + VersionText(choice.shippedVersion) + L" copied: ";
  // A non-zero installed version means a valid installed database that is older than the shipped
  // one. With 0, the wording tells an absent file apart from an invalid one.
  if (choice.installedVersion != 0)
    return copied + L"newer than the installed version " + VersionText(choice.installedVersion);
  if (!choice.installedDatabase) return copied + L"no database installed";
  return copied + L"the installed database is not valid (" + FaultText(choice.installedFault) + L")";
}

}  // namespace velm
