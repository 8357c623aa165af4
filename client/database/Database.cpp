#include "client/database/Database.h"

#include <limits>

#include "client/database/PackedContainer.h"
#include "client/settings/FileCipher.h"
#include "shared/AsciiCase.h"

namespace velm {
namespace {

// The smallest a table (name length, column count, row count), a column (name
// length, value count) and a value (its length) can be in the table data.
constexpr size_t kMinTableSize = 12, kMinColumnSize = 8, kMinValueSize = 4;

bool SameName(std::wstring_view a, std::wstring_view b) { return AsciiLower(a) == AsciiLower(b); }

}  // namespace

const AnsiCodec& DefaultDatabaseAnsi() {
  static const Cp1252Codec codec;
  return codec;
}

std::u16string TColumn::Value(size_t row) const {
  if (row >= offsets_.size()) return {};
  TByteStream stream(*data_);
  stream.SetPosition(offsets_[row]);
  return ReadStreamString(stream);
}

void TColumn::LoadFromStream(TByteStream& stream, const TTableData& data, const AnsiCodec& ansi) {
  ansiName_ = ReadStreamAnsiString(stream);
  name_ = ansi.Decode(std::span(reinterpret_cast<const uint8_t*>(ansiName_.data()), ansiName_.size()));
  data_ = data;
  const int32_t count = stream.ReadInt32("a column's value count");
  stream.RequireRoomFor(count, kMinValueSize, "a column's values");
  offsets_.clear();
  if (count <= 0) return;
  offsets_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) offsets_.push_back(static_cast<uint32_t>(SkipStreamString(stream)));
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

void TDataBase::LoadFromFileBytes(std::span<const uint8_t> fileBytes) {
  if (fileBytes.size() > kMaxDatabaseFileSize)
    throw TDatabaseError(L"the file is larger than " + std::to_wstring(kMaxDatabaseFileSize >> 20) + L" MiB");
  std::vector<uint8_t> container = Decrypt(fileBytes);
  const std::vector<TStoredFile> files = ReadContainer(container, ansi_);
  size_t budget = kMaxUnpackedSize;
  std::vector<uint8_t> tableData = InflateStoredFile(files.front(), budget);
  // The loader unpacks the further stored files too: they must unpack as well.
  for (size_t i = 1; i < files.size(); ++i) MeasureStoredFile(files[i], budget);
  container = {};  // not needed while the tables are parsed
  LoadFromStream(std::move(tableData));
}

std::optional<std::wstring> CheckDatabaseBytes(std::span<const uint8_t> fileBytes,
                                               std::u16string_view passPhrase) {
  try {
    TDataBase database(passPhrase);
    database.LoadFromFileBytes(fileBytes);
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
