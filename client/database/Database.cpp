#include "client/database/Database.h"

#include <limits>

#include "client/database/PackedContainer.h"
#include "shared/AsciiCase.h"
#include "shared/DecimalText.h"
#include "shared/FileCipher.h"

namespace velm {
namespace {

// The smallest a table (name length, column count, row count), a column (name
// length, value count) and a value (its length) can be in the table data.
constexpr size_t kMinTableSize = 12, kMinColumnSize = 8, kMinValueSize = 4;

bool SameName(std::wstring_view a, std::wstring_view b) { return AsciiLower(a) == AsciiLower(b); }

void SkipName(TSourceReader& reader) {
  const int32_t length = reader.ReadInt32("a name's length");
  if (length > 0) reader.Skip(static_cast<size_t>(length), "a name");
}

// What LoadFromStream reads, read and dropped: it fails exactly where the
// load fails (a count too large for the data fails at the data's end instead
// of before it, as nothing is allocated for it here).
void ValidateTableData(TSourceReader& reader) {
  const int32_t tableCount = reader.ReadInt32("the table count");
  for (int32_t t = 0; t < tableCount; ++t) {
    SkipName(reader);
    const int32_t columnCount = reader.ReadInt32("a table's column count");
    reader.ReadInt32("a table's row count");
    for (int32_t c = 0; c < columnCount; ++c) {
      SkipName(reader);
      const int32_t valueCount = reader.ReadInt32("a column's value count");
      for (int32_t v = 0; v < valueCount; ++v) {
        const int32_t length = reader.ReadInt32("a value's length");
        if (length > 0) reader.Skip(static_cast<size_t>(length), "a value");
      }
    }
  }
}

// A whole stored file. The first block is the recorded size when the packed
// data could hold it (deflate does not do better than about 1:1032), but never
// more than a few times the packed size; when more arrives, each further block
// is as large as what arrived before it, so no block is larger than the data
// already read, and the blocks are joined once at the end.
std::vector<uint8_t> ReadWholeStoredFile(TByteSource& source, const TStoredFile& file) {
  constexpr uint64_t kTrustedRatio = 8, kBestDeflateRatio = 1032, kSmallest = 64 << 10;
  const uint64_t packedSize = file.packedSize;
  uint64_t hint = file.unpackedSize > 0 ? uint64_t(file.unpackedSize) : 0;
  if (hint > packedSize * kBestDeflateRatio) hint = 0;
  // One more than the hint, so a right hint ends the stream in the first block.
  size_t blockSize =
      static_cast<size_t>(std::max<uint64_t>(kSmallest, std::min(hint, packedSize * kTrustedRatio) + 1));
  std::vector<std::vector<uint8_t>> blocks;
  size_t total = 0;
  for (bool ended = false; !ended;) {
    std::vector<uint8_t> block(blockSize);
    size_t used = 0;
    while (used < block.size()) {
      const size_t got = source.Read(std::span(block).subspan(used));
      if (got == 0) {
        ended = true;
        break;
      }
      used += got;
    }
    block.resize(used);
    total += used;
    blocks.push_back(std::move(block));
    blockSize = std::max<size_t>(kSmallest, total);
  }
  if (blocks.size() == 1) return std::move(blocks.front());
  std::vector<uint8_t> out;
  out.reserve(total);
  for (auto& block : blocks) {
    out.insert(out.end(), block.begin(), block.end());
    block = {};
  }
  return out;
}

}  // namespace

const AnsiCodec& DefaultDatabaseAnsi() {
  static const Cp1252Codec codec;
  return codec;
}

std::u16string TColumn::Value(size_t row) const {
  if (row >= storedCount_) return {};
  TByteStream stream(*data_);
  stream.SetPosition(offsets_[row / kOffsetStride]);
  for (size_t skip = row % kOffsetStride; skip > 0; --skip) SkipStreamString(stream);
  return ReadStreamString(stream);
}

void TColumn::LoadFromStream(TByteStream& stream, const TTableData& data, const AnsiCodec& ansi) {
  ansiName_ = ReadStreamAnsiString(stream);
  name_ = ansi.Decode(std::span(reinterpret_cast<const uint8_t*>(ansiName_.data()), ansiName_.size()));
  data_ = data;
  const int32_t count = stream.ReadInt32("a column's value count");
  stream.RequireRoomFor(count, kMinValueSize, "a column's values");
  offsets_.clear();
  storedCount_ = 0;
  // Grown as values are read, never reserved from the count; one offset per
  // kOffsetStride values, so a column of empty values costs a sixteenth of
  // its data.
  for (int32_t i = 0; i < count; ++i) {
    const size_t offset = SkipStreamString(stream);
    if (i % kOffsetStride == 0) offsets_.push_back(static_cast<uint32_t>(offset));
  }
  storedCount_ = count > 0 ? static_cast<size_t>(count) : 0;
}

const TColumn* TTable::FindColumn(std::wstring_view name) const {
  for (const auto& column : columns_)
    if (SameName(column->Name(), name)) return column.get();
  return nullptr;
}

void TTable::LoadFromStream(TByteStream& stream, const TTableData& data, const AnsiCodec& ansi) {
  ansiName_ = ReadStreamAnsiString(stream);
  name_ = ansi.Decode(std::span(reinterpret_cast<const uint8_t*>(ansiName_.data()), ansiName_.size()));
  const int32_t columnCount = stream.ReadInt32("a table's column count");
  rowCount_ = stream.ReadInt32("a table's row count");
  stream.RequireRoomFor(columnCount, kMinColumnSize, "a table's columns");
  columns_.clear();
  for (int32_t i = 0; i < columnCount; ++i) {
    auto column = std::make_unique<TColumn>();
    column->LoadFromStream(stream, data, ansi);
    AddColumn(std::move(column));
  }
}

void TTable::AddColumn(std::unique_ptr<TColumn> column) {
  // Padding is not stored: the column answers empty strings past its values.
  column->PadTo(rowCount_ > 0 ? static_cast<size_t>(rowCount_) : 0);
  columns_.push_back(std::move(column));
}

TDataBase::TDataBase(std::u16string_view passPhrase, std::wstring dataFolder, const AnsiCodec& ansi)
    : passPhrase_(passPhrase), dataFolder_(std::move(dataFolder)), ansi_(ansi) {}

const TTable* TDataBase::FindTable(std::wstring_view name) const {
  for (const auto& table : tables_)
    if (SameName(table->Name(), name)) return table.get();
  return nullptr;
}

void TDataBase::AddTable(std::unique_ptr<TTable> table) { tables_.push_back(std::move(table)); }

void TDataBase::LoadFromStream(std::vector<uint8_t> tableData) {
  tables_.clear();
  // Offsets into the data are 32-bit; the unpacking cap keeps them in range.
  if (tableData.size() > std::numeric_limits<uint32_t>::max())
    throw TDatabaseError(L"the table data is too large");
  const auto data = std::make_shared<const std::vector<uint8_t>>(std::move(tableData));
  TByteStream stream(*data);
  const int32_t tableCount = stream.ReadInt32("the table count");
  stream.RequireRoomFor(tableCount, kMinTableSize, "the tables");
  for (int32_t i = 0; i < tableCount; ++i) {
    auto table = std::make_unique<TTable>();
    table->LoadFromStream(stream, data, ansi_);
    AddTable(std::move(table));
  }
}

std::vector<uint8_t> TDataBase::Decrypt(std::span<const uint8_t> fileBytes) const {
  std::vector<uint8_t> plain(fileBytes.begin(), fileBytes.end());
  FileCipher(passPhrase_).Decrypt(plain);
  return plain;
}

namespace {

void RequireFileSize(std::span<const uint8_t> fileBytes) {
  if (fileBytes.size() > kMaxDatabaseFileSize)
    throw TDatabaseError(L"the file is larger than " + DecimalText(kMaxDatabaseFileSize >> 20) + L" MiB");
}

}  // namespace

void TDataBase::LoadFromFileBytes(std::span<const uint8_t> fileBytes) {
  RequireFileSize(fileBytes);
  // Decrypted and inflated piece by piece; only the table data is kept whole.
  // The loader unpacks the further stored files too: they must unpack as well.
  std::vector<uint8_t> tableData;
  ScanDatabaseFile(fileBytes, passPhrase_, ansi_, [&](TByteSource& source, const TStoredFile& file) {
    tableData = ReadWholeStoredFile(source, file);
  });
  LoadFromStream(std::move(tableData));
}

std::optional<std::wstring> CheckDatabaseBytes(std::span<const uint8_t> fileBytes,
                                               std::u16string_view passPhrase,
                                               std::vector<std::wstring>* storedNames) {
  try {
    // The load's steps, keeping nothing: buffers of a fixed size whatever the
    // file says.
    RequireFileSize(fileBytes);
    const std::vector<TStoredFile> files = ScanDatabaseFile(fileBytes, passPhrase, DefaultDatabaseAnsi(),
                                                            [](TByteSource& source, const TStoredFile&) {
                                                              TSourceReader reader(source);
                                                              ValidateTableData(reader);
                                                            });
    if (storedNames) {
      storedNames->clear();
      for (const TStoredFile& file : files) storedNames->push_back(file.storedName);
    }
    return std::nullopt;
  } catch (const TDatabaseError& e) {
    return L"the database does not load: " + e.Text();
  } catch (const std::bad_alloc&) {
    return std::wstring(L"the database does not load: out of memory");
  } catch (const std::exception& e) {
    return L"the database does not load: " + FromUtf8(e.what());
  }
}

}  // namespace velm
