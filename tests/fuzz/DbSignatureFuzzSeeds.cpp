// Writes the seed inputs of the signature fuzz target into a folder: records
// well-formed and not, each followed by a small database (see DbSignatureFuzz.cpp).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "client/database/DbSignature.h"
#include "tools/velmdb/DbSigner.h"

namespace {

void Write(const std::string& folder, const std::string& name, std::span<const uint8_t> record,
           const std::vector<uint8_t>& database) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.put(static_cast<char>(std::min<size_t>(record.size(), 255)));
  out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  out.write(reinterpret_cast<const char*>(database.data()), static_cast<std::streamsize>(database.size()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velm;
  if (argc != 2) {
    std::fprintf(stderr, "usage: dbsig_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<uint8_t> database(300, 0x42);
  // Signed by a key of our own under a release key's id: parses, never verifies.
  dbsigner::KeyPair key = dbsigner::GenerateKeyPair(ReleaseDatabaseKeys()[0].id);
  const auto good = SerializeDbSignature(dbsigner::SignDatabase(database, 1797000000, key));
  Write(folder, "record", good, database);
  Write(folder, "record_other_database", good, std::vector<uint8_t>(300, 0x43));
  Write(folder, "truncated", std::span(good).first(100), database);
  auto format = good;
  format[kDbSigFormatAt] = 2;
  Write(folder, "format_2", format, database);
  auto zero = good;
  std::fill(zero.begin() + kDbSigVersionAt, zero.begin() + kDbSigVersionAt + 8, uint8_t{0});
  Write(folder, "version_0", zero, database);
  return 0;
}
