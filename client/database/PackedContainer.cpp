#include "client/database/PackedContainer.h"

#include <zlib.h>

#include <algorithm>

#include "client/database/DatabaseError.h"
#include "client/database/StoredName.h"
#include "client/database/StreamRoutines.h"

namespace velm {
namespace {

// deflate cannot do better than about 1:1032, so a recorded size beyond that
// is a lie and is not reserved.
constexpr uint64_t kBestDeflateRatio = 1032;

// A name from the file as it may go into a log line: control characters shown
// as "?", and cut short.
std::wstring Quoted(std::wstring_view name) {
  constexpr size_t kShown = 80;
  std::wstring shown(name.substr(0, kShown));
  for (wchar_t& c : shown)
    if (static_cast<uint32_t>(c) < 0x20 || c == 0x7F) c = L'?';
  return L"\"" + shown + (name.size() > kShown ? L"...\"" : L"\"");
}

[[noreturn]] void Fail(const TStoredFile& file, const std::wstring& text) {
  throw TDatabaseError(L"stored file " + Quoted(file.storedName) + L": " + text);
}

class Inflater {
 public:
  explicit Inflater(const TStoredFile& file) : file_(file) {
    if (inflateInit2(&z_, 15) != Z_OK) Fail(file_, L"zlib cannot start");
    z_.next_in = const_cast<Bytef*>(file.packed.data());
    z_.avail_in = static_cast<uInt>(file.packed.size());
  }
  ~Inflater() { inflateEnd(&z_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Fills `out` as far as the stream goes; true once the stream has ended.
  bool Fill(std::span<uint8_t> out, size_t& written) {
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z_, Z_NO_FLUSH);
    written = out.size() - z_.avail_out;
    if (rc == Z_STREAM_END) return true;
    if (rc == Z_OK) return false;
    if (rc == Z_BUF_ERROR && z_.avail_in == 0) Fail(file_, L"the packed data ends early");
    std::wstring why = z_.msg ? FromUtf8(z_.msg) : L"code " + std::to_wstring(rc);
    Fail(file_, L"the packed data is not valid zlib data (" + why + L")");
  }

 private:
  const TStoredFile& file_;
  z_stream z_{};
};

[[noreturn]] void OverBudget(const TStoredFile& file) {
  Fail(file, L"unpacks to more than " + std::to_wstring(kMaxUnpackedSize >> 20) +
                 L" MiB together with the files before it");
}

TStoredFile ReadRecord(TByteStream& stream, const AnsiCodec& ansi) {
  TStoredFile file;
  const size_t folderLength = stream.ReadByte("a stored file's folder length");
  file.folder = ansi.Decode(stream.ReadBytes(folderLength, "a stored file's folder name"));
  const size_t nameLength = stream.ReadByte("a stored file's name length");
  file.fileName = ansi.Decode(stream.ReadBytes(nameLength, "a stored file's name"));
  file.storedName = file.folder.empty() ? file.fileName : file.folder + L"\\" + file.fileName;
  const std::wstring fault = StoredNameFault(file.folder, file.fileName);
  if (!fault.empty())
    throw TDatabaseError(L"stored file " + Quoted(file.storedName) + L" is refused: " + fault);
  file.unpackedSize = stream.ReadInt32("a stored file's unpacked size");
  const int32_t packedSize = stream.ReadInt32("a stored file's packed size");
  if (packedSize < 0) Fail(file, L"negative packed size " + std::to_wstring(packedSize));
  file.packed = stream.ReadBytes(static_cast<size_t>(packedSize), "a stored file's packed data");
  return file;
}

}  // namespace

void RequireNoConflict(std::span<const TStoredFile> files) {
  std::vector<std::wstring> names;
  names.reserve(files.size());
  for (const TStoredFile& file : files) names.push_back(file.storedName);
  const std::wstring conflict = StoredNamesConflict(names);
  if (!conflict.empty()) throw TDatabaseError(L"stored files conflict on Windows: " + conflict);
}

std::vector<TStoredFile> ReadContainer(std::span<const uint8_t> container, const AnsiCodec& ansi) {
  if (container.empty()) throw TDatabaseError(L"the packed container holds no stored file");
  std::vector<TStoredFile> files;
  TByteStream stream(container);
  while (stream.Remaining() > 0) {
    try {
      files.push_back(ReadRecord(stream, ansi));
    } catch (const TDatabaseError& e) {
      if (!files.empty()) throw;
      // Most often the key: another key decrypts to noise.
      throw TDatabaseError(
          L"the decrypted file is not a packed container (another key, or not a database): " + e.Text());
    }
  }
  RequireNoConflict(files);
  return files;
}

std::vector<uint8_t> InflateStoredFile(const TStoredFile& file, size_t& budget) {
  // The recorded size is a hint for one allocation of the right size, never
  // trusted beyond what the packed data could hold or the budget allows. When
  // it is wrong, the rest comes in 1 MiB pieces: no large block is needed
  // before the data is there (a bomb fails at the cap in any address space).
  constexpr size_t kPiece = size_t{1} << 20;
  const uint64_t plausible = std::min<uint64_t>(file.packed.size() * kBestDeflateRatio + 64, budget);
  const size_t hint = static_cast<size_t>(
      std::min<uint64_t>(file.unpackedSize > 0 ? uint64_t(file.unpackedSize) : 0, plausible));
  Inflater inflater(file);
  std::vector<std::vector<uint8_t>> pieces;
  size_t total = 0;
  size_t pieceSize = hint + 1;  // one more, so a right hint ends the stream in the first piece
  for (bool ended = false; !ended;) {
    std::vector<uint8_t> piece(pieceSize);
    size_t used = 0;
    while (!ended && used < piece.size()) {
      size_t written = 0;
      ended = inflater.Fill(std::span(piece).subspan(used), written);
      used += written;
      if (total + used > budget) OverBudget(file);
    }
    piece.resize(used);
    total += used;
    pieces.push_back(std::move(piece));
    pieceSize = std::min(kPiece, budget + 1 - total);
  }
  budget -= total;
  if (pieces.size() == 1) return std::move(pieces.front());
  std::vector<uint8_t> out;
  out.reserve(total);
  for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

size_t MeasureStoredFile(const TStoredFile& file, size_t& budget) {
  std::vector<uint8_t> scratch(64 * 1024);
  Inflater inflater(file);
  size_t total = 0;
  for (bool ended = false; !ended;) {
    size_t written = 0;
    ended = inflater.Fill(scratch, written);
    total += written;
    if (total > budget) OverBudget(file);
  }
  budget -= total;
  return total;
}

}  // namespace velm
