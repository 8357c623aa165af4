// Fuzz target: the whole read of a database file (decrypt, packed container,
// table data). The first byte picks the layer the rest of the input stands
// for, so mutations reach the inner layers as well:
//   0: the file as it lies on disk
//   1: the decrypted container (encrypted here with the product's key)
//   2: the table data (packed into a well-formed container, then encrypted)
// A load must end in tables or a TDatabaseError, agreeing with CheckDatabaseBytes;
// a file the check accepts must also load through the data folder's files
// (LoadDataBase, in a fresh temp folder) to the same tables.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

// The loader that unpacks through files, in a folder of its own that holds
// the product's files as a data folder does.
void RequireFileLoad(const std::vector<uint8_t>& file, const velm::TDataBase& inMemory) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "velm-dbfuzz-XXXXXX").string();
  Require(::mkdtemp(pattern.data()) != nullptr);
  const fs::path folder = pattern;
  for (const char* own : {"settings.dat", "db_backup.db", "database.db"}) {
    const std::vector<uint8_t>& bytes =
        std::string_view(own) == "database.db" ? file : std::vector<uint8_t>{1};
    FILE* out = std::fopen((folder / own).c_str(), "wb");
    Require(out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fclose(out) == 0);
  }
  Require(!velm::CheckDatabaseIn(file, (folder / "").wstring()).has_value());
  velm::TDataBase db(velm::kDatabasePassPhrase, (folder / "").wstring());
  db.SetLog([](std::wstring_view, std::wstring_view) {});
  bool loaded = true;
  try {
    db.LoadDataBase((folder / "database.db").wstring());
  } catch (const std::exception&) {
    loaded = false;
  }
  fs::remove_all(folder);
  Require(loaded);
  Require(db.Tables().size() == inMemory.Tables().size());
  for (size_t i = 0; i < db.Tables().size(); ++i) {
    Require(db.Tables()[i]->AnsiName() == inMemory.Tables()[i]->AnsiName());
    Require(db.Tables()[i]->Columns().size() == inMemory.Tables()[i]->Columns().size());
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
  if (loaded) RequireFileLoad(file, db);
  return 0;
}
