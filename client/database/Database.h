#pragma once
// The threat database "database.db": an encrypted file (the settings file's
// cipher) holding a packed container whose first stored file is the table
// data, named tables of text columns.
//
// The parser works on bytes in memory (no file, no system call): the update
// checks a downloaded file with CheckDatabaseBytes before it may replace the
// database. LoadDataBase, UnpackDB, the file form of Decrypt and
// ReplaceDatabase work on files in the data folder (library velm_database).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/database/DatabaseError.h"
#include "client/database/StreamRoutines.h"
#include "shared/TextCodec.h"

namespace velm {

// The database's pass phrase. Plain ASCII, so the ANSI code page it passes
// through on its way to the key does not change it.
inline constexpr std::u16string_view kDatabasePassPhrase = u"Tarnwell threat list 4/ksv9-Qe2.h7";

// A database file beyond this is refused before a byte of it is read.
inline constexpr uint64_t kMaxDatabaseFileSize = uint64_t{256} << 20;

// The table data's bytes, shared by the columns that point into them.
using TTableData = std::shared_ptr<const std::vector<uint8_t>>;

class TColumn {
 public:
  const std::wstring& Name() const { return name_; }  // through the ANSI code page
  const std::string& AnsiName() const { return ansiName_; }
  // Values held, at least the table's row count (shorter columns read as padded
  // with empty strings).
  size_t Count() const { return std::max(storedCount_, padTo_); }
  size_t StoredCount() const { return storedCount_; }
  std::u16string Value(size_t row) const;

  // Name, value count V, V values, from the stream's position.
  void LoadFromStream(TByteStream& stream, const TTableData& data, const AnsiCodec& ansi);
  void PadTo(size_t rows) { padTo_ = rows; }

 private:
  std::string ansiName_;
  std::wstring name_;
  TTableData data_;
  // Of the length field of every kOffsetStride-th value in data_; the values
  // between are reached by skipping.
  static constexpr size_t kOffsetStride = 16;
  std::vector<uint32_t> offsets_;
  size_t storedCount_ = 0;
  size_t padTo_ = 0;
};

class TTable {
 public:
  const std::wstring& Name() const { return name_; }
  const std::string& AnsiName() const { return ansiName_; }
  int32_t RowCount() const { return rowCount_; }
  const std::vector<std::unique_ptr<TColumn>>& Columns() const { return columns_; }
  // The first column of that name (letters A-Z in either case), or nullptr.
  const TColumn* FindColumn(std::wstring_view name) const;

  // Name, column count C, row count R, C columns, from the stream's position.
  void LoadFromStream(TByteStream& stream, const TTableData& data, const AnsiCodec& ansi);
  // Pads the column to the row count and takes it into the table.
  void AddColumn(std::unique_ptr<TColumn> column);

 private:
  std::string ansiName_;
  std::wstring name_;
  std::vector<std::unique_ptr<TColumn>> columns_;
  int32_t rowCount_ = 0;
};

// The code page of names when none is given: Windows-1252.
const AnsiCodec& DefaultDatabaseAnsi();

class TDataBase {
 public:
  // `dataFolder` (ending in a path separator) is where the file-based load
  // unpacks (on Windows the product's data folder when empty); the in-memory
  // operations do not use it.
  explicit TDataBase(std::u16string_view passPhrase = kDatabasePassPhrase, std::wstring dataFolder = {},
                     const AnsiCodec& ansi = DefaultDatabaseAnsi());

  const std::vector<std::unique_ptr<TTable>>& Tables() const { return tables_; }
  const TTable* FindTable(std::wstring_view name) const;

  // In memory, writing no file. Both raise TDatabaseError; tables parsed
  // before the fault stay loaded.
  // Layer 3: the table data (the container's first stored file).
  void LoadFromStream(std::vector<uint8_t> tableData);
  // Layers 1 to 3: a whole database file, every stored file unpacked and
  // checked (names, sizes) the way LoadDataBase would before writing them.
  void LoadFromFileBytes(std::span<const uint8_t> fileBytes);
  // Layer 1: the decrypted file.
  std::vector<uint8_t> Decrypt(std::span<const uint8_t> fileBytes) const;
  void AddTable(std::unique_ptr<TTable> table);

  // Files (library velm_database), all in `dataFolder`.
  // Unpacks FileName (UnpackDB into "db_unpacked.dat"), reads and deletes the
  // unpacked table data and parses it. Raises TDatabaseError or TFileError;
  // the container is checked whole before any file is written.
  void LoadDataBase(const std::wstring& fileName);
  // Decrypts FileName, keeps the decrypted container as FileName +
  // "_decrypted.dat", unpacks every stored file into the data folder and
  // moves the first one to UnpackedName.
  void UnpackDB(const std::wstring& fileName, const std::wstring& unpackedName);
  // Decrypts FileName whole into Dest; a file that cannot be read is logged
  // and leaves Dest empty.
  void Decrypt(const std::wstring& fileName, std::vector<uint8_t>& dest);

  // Where the file-based operations log (text, method); by default the
  // diagnostic log on Windows and nowhere natively.
  using LogFunction = void (*)(std::wstring_view text, std::wstring_view where);
  void SetLog(LogFunction log) { log_ = log; }

 private:
  std::wstring Folder() const;
  void Log(std::wstring_view text, std::wstring_view where) const;

  std::u16string passPhrase_;
  std::wstring dataFolder_;
  const AnsiCodec& ansi_;
  LogFunction log_ = nullptr;
  std::vector<std::unique_ptr<TTable>> tables_;
};

// Decrypts, unpacks and parses a whole database file in memory, exactly as
// the loader reads it, and writes no file. std::nullopt when it loads (with
// the stored names, folder "\" name, in `storedNames` when given), else a
// readable error text for the log.
std::optional<std::wstring> CheckDatabaseBytes(std::span<const uint8_t> fileBytes,
                                               std::u16string_view passPhrase = kDatabasePassPhrase,
                                               std::vector<std::wstring>* storedNames = nullptr);

// Library velm_database. CheckDatabaseBytes, and the stored files against what
// `dataFolder` holds now, so that the file loads there as well: a folder level
// where the folder holds a file (one an earlier database left, say), a stored
// file where it holds a folder or a read-only file.
std::optional<std::wstring> CheckDatabaseIn(std::span<const uint8_t> fileBytes,
                                            const std::wstring& dataFolder,
                                            std::u16string_view passPhrase = kDatabasePassPhrase);

// Library velm_database. Puts `newFile` in place of "database.db" in
// `dataFolder` in one step (the old file or the whole new one at every
// instant, retried a short time while the file is in use) and, when
// `database` is given, loads it. false, with a log line, when the file could
// not be put in place or did not load; `newFile` is then left where it was
// when the move failed.
bool ReplaceDatabase(const std::wstring& newFile, const std::wstring& dataFolder,
                     TDataBase* database = nullptr);
#ifdef _WIN32
// The same in the product's data folder (DataFolder(), shared/AppFolders.h).
bool ReplaceDatabase(const std::wstring& newFile);
#endif

}  // namespace velm
