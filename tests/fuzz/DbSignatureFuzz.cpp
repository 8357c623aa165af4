// Fuzz target: a database signature record and the database it signs.
// Input: one byte n, then n bytes of signature file, then the database.
// The parser must accept exactly the well-formed records and write each back
// byte for byte; no input may verify against the release keys, whose private
// halves the fuzzer does not have.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "client/database/Database.h"
#include "client/database/DbSignature.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velm;
  if (size == 0) return 0;
  const std::span<const uint8_t> input(data + 1, size - 1);
  const size_t sigSize = std::min<size_t>(data[0], input.size());
  const std::span<const uint8_t> record = input.first(sigSize);
  const std::span<const uint8_t> database = input.subspan(sigSize);

  const DbSigParse parsed = ParseDbSignature(record);
  if (parsed.fault != DbSigFault::None) {
    Require(!DbSigFaultText(parsed.fault).empty());
    return 0;
  }
  const TDbSignature& s = parsed.signature;
  Require(record.size() == kDbSignatureSize && s.format == kDbSignatureFormat && s.version != 0 &&
          s.databaseSize != 0 && s.databaseSize <= kMaxDatabaseFileSize);
  const auto back = SerializeDbSignature(s);
  Require(std::equal(back.begin(), back.end(), record.begin()));

  Sha256Stream stream;
  stream.Update(database.first(database.size() / 2));
  stream.Update(database.subspan(database.size() / 2));
  Require(stream.Digest() == Sha256Of(database));
  Require(CheckSignedDatabase(s, ReleaseDatabaseKeys(), database.size(), stream.Digest()) != DbSigFault::None);
  return 0;
}
