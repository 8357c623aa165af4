// Writes the seed inputs of the database fuzz target into a folder (made by
// the build, so no opaque bytes are checked in). Each seed starts with the
// layer byte of DatabaseFuzz.cpp.
#include <cstdio>
#include <fstream>
#include <string>

#include "client/database/Database.h"
#include "tools/velmdb/DatabaseWriter.h"

using namespace velm::dbwriter;

namespace {

void Write(const std::string& folder, const std::string& name, uint8_t layer, const Bytes& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.put(static_cast<char>(layer));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: database_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<TablePlan> tables = {
      {"Threats",
       3,
       {{"Name", {Utf16Le(u"Trojan.Agent"), Utf16Le(u"Worm")}}, {"Type", {Utf16Le(u"Trojan")}}}},
      {"Odd", std::nullopt, {{"Raw", {Bytes{'x', 0, 'y'}, Bytes{}}}}}};
  const Bytes tableData = WriteTableData(tables);
  Write(folder, "table_data", 2, tableData);
  Write(folder, "table_data_empty", 2, WriteTableData({}));
  const Bytes container =
      PackContainer({{"", "threats.dat", tableData}, {"notes", "readme.txt", {'h', 'i'}}});
  Write(folder, "container", 1, container);
  // Names that are one file, or a file and a folder, on Windows.
  Write(folder, "container_folders", 1,
        PackContainer(
            {{"", "threats.dat", tableData}, {"Help", "a.txt", {'a'}}, {"help\\en", "b.txt", {'b'}}}));
  Write(folder, "container_conflict", 1,
        PackContainer(
            {{"", "threats.dat", tableData}, {"THREATS.DAT", "x", {'x'}}, {"", "Threats.dat", {'y'}}}));
  Bytes refused;
  AppendRecord(refused, "..", "evil.exe", 1, Deflate(Bytes{1}));
  Write(folder, "container_traversal", 1, refused);
  Write(folder, "file", 0, EncryptDatabase(container, velm::kDatabasePassPhrase));
  std::printf("seeds written to %s\n", folder.c_str());
  return 0;
}
