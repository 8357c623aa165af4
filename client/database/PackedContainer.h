#pragma once
// The packed container inside a decrypted database file: stored-file records
// (folder, name, sizes, one zlib stream each) up to the end of the data.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/settings/TextCodec.h"

namespace velm {

// All stored files of one container together never unpack to more than this,
// so a small file that inflates without end fails instead of filling memory.
inline constexpr size_t kMaxUnpackedSize = size_t{256} << 20;

struct TStoredFile {
  std::wstring folder;  // converted through the ANSI code page; empty when none
  std::wstring fileName;
  std::wstring storedName;   // folder + "\" + file name, or the file name alone
  int32_t unpackedSize = 0;  // as recorded; a hint only
  std::span<const uint8_t> packed;
};

// Every record of `container`, names checked (StoredNameFault) and packed
// sizes checked against the data left. Raises TDatabaseError for an empty
// container, a record that ends early, a negative packed size, a refused name
// or names that conflict.
std::vector<TStoredFile> ReadContainer(std::span<const uint8_t> container, const AnsiCodec& ansi);

// Raises TDatabaseError when the stored files cannot all be written into the
// data folder as themselves (StoredNamesConflict).
void RequireNoConflict(std::span<const TStoredFile> files);

// Inflates one stored file. `budget` is what all stored files of the container
// may still unpack to; it shrinks by this file's size. Raises TDatabaseError
// when the data is not one whole zlib stream or exceeds the budget.
std::vector<uint8_t> InflateStoredFile(const TStoredFile& file, size_t& budget);

// The same check without keeping the bytes; returns the unpacked size.
size_t MeasureStoredFile(const TStoredFile& file, size_t& budget);

}  // namespace velm
