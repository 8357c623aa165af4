#pragma once
// Writes database files for tests, fixtures and the update server: table data,
// the packed container and the encrypted file, including the malformed ones
// the loader must refuse. Not part of the client.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm::dbwriter {

using Bytes = std::vector<uint8_t>;

struct ColumnPlan {
  std::string name;           // ANSI bytes
  std::vector<Bytes> values;  // each value's bytes as stored (UTF-16LE text, or anything)
};

struct TablePlan {
  std::string name;             // ANSI bytes
  std::optional<int32_t> rows;  // the stored row count; default: the most values of a column
  std::vector<ColumnPlan> columns;
};

struct StoredPlan {
  std::string folder;  // ANSI bytes; empty: stored without a folder
  std::string name;
  Bytes content;  // packed with zlib when written
};

struct DatabasePlan {
  std::string dataFolder;  // of the table data's stored file
  std::string dataName = "threats.dat";
  std::vector<TablePlan> tables;
  std::optional<Bytes> tableData;     // when set, stored instead of `tables`
  std::vector<StoredPlan> moreFiles;  // further stored files, after the table data
};

// Little pieces, for hand-made malformed data.
void AppendInt32(Bytes& out, int32_t value);
void AppendName(Bytes& out, std::string_view ansi);  // 4-byte length + bytes
void AppendValue(Bytes& out, std::span<const uint8_t> value);
Bytes Utf16Le(std::u16string_view text);
Bytes Utf16LeFromUtf8(std::string_view text);
std::string AnsiFromUtf8(std::string_view text);  // Windows-1252, '?' where it has no byte

// Layer 3.
Bytes WriteTableData(const std::vector<TablePlan>& tables);
// One zlib stream (RFC 1950, zlib's default level).
Bytes Deflate(std::span<const uint8_t> bytes);
// A zlib stream of `size` zero bytes, made piecewise (for an unpacking bomb).
Bytes DeflateZeros(uint64_t size);
// A zlib stream of `head` followed by `zeros` zero bytes, made piecewise (a
// small file whose table data states a count for every 4 zero bytes).
Bytes DeflateZerosAfter(std::span<const uint8_t> head, uint64_t zeros);
// One container record; `packed` is written as it is, `unpackedSize` as given.
void AppendRecord(Bytes& out, std::string_view folder, std::string_view name, int32_t unpackedSize,
                  std::span<const uint8_t> packed);
// Layer 2 from whole files.
Bytes PackContainer(const std::vector<StoredPlan>& files);
// Layer 1.
Bytes EncryptDatabase(Bytes container, std::u16string_view passPhrase);

// The whole file.
Bytes BuildDatabase(const DatabasePlan& plan, std::u16string_view passPhrase);

// The description format of velmdb (README.md); raises std::invalid_argument
// naming the line.
DatabasePlan ParseDescription(std::string_view utf8Text);

// Table data of one realistic threat table of `rows` rows (name, type, MD5,
// size, date added), the same for the same seed.
Bytes GenerateThreatTableData(int32_t rows, uint32_t seed);

}  // namespace velm::dbwriter
