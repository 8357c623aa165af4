// Fuzz target: the whole read of a database file (decrypt, packed container,
// table data). The first byte picks the layer the rest of the input stands
// for, so mutations reach the inner layers as well:
//   0: the file as it lies on disk
//   1: the decrypted container (encrypted here with the product's key)
//   2: the table data (packed into a well-formed container, then encrypted)
// A load must end in tables or a TDatabaseError, agreeing with CheckDatabaseBytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "client/database/Database.h"
#include "tools/velmdb/DatabaseWriter.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> FileFor(uint8_t layer, std::span<const uint8_t> input) {
  using namespace velm;
  const std::vector<uint8_t> bytes(input.begin(), input.end());
  switch (layer % 3) {
    case 0:
      return bytes;
    case 1:
      return dbwriter::EncryptDatabase(bytes, kDatabasePassPhrase);
    default:
      return dbwriter::EncryptDatabase(dbwriter::PackContainer({{"", "threats.dat", bytes}}),
                                       kDatabasePassPhrase);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<uint8_t> file = FileFor(data[0], std::span(data + 1, size - 1));
  bool loaded = true;
  velm::TDataBase db;
  try {
    db.LoadFromFileBytes(file);
  } catch (const velm::TDatabaseError&) {
    loaded = false;
  }
  // Every stored value reads back within the data, and padding reads empty.
  for (const auto& table : db.Tables())
    for (const auto& column : table->Columns()) {
      for (size_t row = 0; row < column->StoredCount(); ++row) column->Value(row);
      Require(column->Value(column->StoredCount()).empty());
      Require(column->Count() >= column->StoredCount());
    }
  Require(velm::CheckDatabaseBytes(file).has_value() != loaded);
  return 0;
}
