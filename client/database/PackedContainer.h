#pragma once
// The packed container inside a decrypted database file: stored-file records
// (folder, name, sizes, one zlib stream each) up to the end of the data.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "client/database/StreamRoutines.h"
#include "shared/TextCodec.h"

namespace velm {

// All stored files of one container together never unpack to more than this,
// so a small file that inflates without end fails instead of filling memory.
inline constexpr size_t kMaxUnpackedSize = size_t{256} << 20;

struct TStoredFile {
  std::wstring folder;  // converted through the ANSI code page; empty when none
  std::wstring fileName;
  std::wstring storedName;   // folder + "\" + file name, or the file name alone
  int32_t unpackedSize = 0;  // as recorded; a hint only
  size_t packedSize = 0;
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

// The whole container of an encrypted database file, decrypted and inflated
// piece by piece (buffers of a fixed size, nothing sized from the file), with
// the checks of ReadContainer, RequireNoConflict and InflateStoredFile:
// `readFirst` gets the first stored file as a source of bytes and the record
// (its `packed` left empty, `packedSize` set) and reads as much of it as it likes; the rest of it
// and every further stored file are inflated and counted against the cap.
// Raises TDatabaseError for every file ReadContainer plus InflateStoredFile
// would refuse, and for no other.
// Returns the records (`packed` left empty).
std::vector<TStoredFile> ScanDatabaseFile(
    std::span<const uint8_t> file, std::u16string_view passPhrase, const AnsiCodec& ansi,
    const std::function<void(TByteSource&, const TStoredFile&)>& readFirst);

}  // namespace velm
