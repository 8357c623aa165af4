#include "client/database/PackedContainer.h"

#include <zlib.h>

#include <algorithm>

#include "client/database/DatabaseError.h"
#include "client/database/StoredName.h"
#include "client/database/StreamRoutines.h"
#include "shared/DecimalText.h"
#include "shared/FileCipher.h"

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
    std::wstring why = z_.msg ? FromUtf8(z_.msg) : L"code " + DecimalText(rc);
    Fail(file_, L"the packed data is not valid zlib data (" + why + L")");
  }

 private:
  const TStoredFile& file_;
  z_stream z_{};
};

[[noreturn]] void OverBudget(const TStoredFile& file) {
  Fail(file, L"unpacks to more than " + DecimalText(kMaxUnpackedSize >> 20) +
                 L" MiB together with the files before it");
}

// A record's names and sizes, the names checked; `stream` is a TByteStream or
// the decrypting reader below. Returns the packed size.
template <typename Stream>
size_t ReadRecordHeader(Stream& stream, const AnsiCodec& ansi, TStoredFile& file) {
  const size_t folderLength = stream.ReadByte("a stored file's folder length");
  const auto folder = stream.ReadBytes(folderLength, "a stored file's folder name");
  file.folder = ansi.Decode(std::span<const uint8_t>(folder));
  const size_t nameLength = stream.ReadByte("a stored file's name length");
  const auto name = stream.ReadBytes(nameLength, "a stored file's name");
  file.fileName = ansi.Decode(std::span<const uint8_t>(name));
  file.storedName = file.folder.empty() ? file.fileName : file.folder + L"\\" + file.fileName;
  const std::wstring fault = StoredNameFault(file.folder, file.fileName);
  if (!fault.empty())
    throw TDatabaseError(L"stored file " + Quoted(file.storedName) + L" is refused: " + fault);
  file.unpackedSize = stream.ReadInt32("a stored file's unpacked size");
  const int32_t packedSize = stream.ReadInt32("a stored file's packed size");
  if (packedSize < 0) Fail(file, L"negative packed size " + DecimalText(packedSize));
  file.packedSize = static_cast<size_t>(packedSize);
  return file.packedSize;
}

TStoredFile ReadRecord(TByteStream& stream, const AnsiCodec& ansi) {
  TStoredFile file;
  const size_t packedSize = ReadRecordHeader(stream, ansi, file);
  file.packed = stream.ReadBytes(packedSize, "a stored file's packed data");
  return file;
}

// The plain text of an encrypted file, decrypted one piece at a time into a
// buffer of a fixed size.
class DecryptingReader {
 public:
  DecryptingReader(std::span<const uint8_t> file, std::u16string_view passPhrase)
      : file_(file), cipher_(passPhrase), stream_(cipher_.StartDecryption()), buffer_(kPiece) {}
  ~DecryptingReader() { SecureWipe(buffer_); }
  DecryptingReader(const DecryptingReader&) = delete;
  DecryptingReader& operator=(const DecryptingReader&) = delete;

  size_t Remaining() const { return file_.size() - pos_; }

  // The next plain bytes, at most `max`, in place until the next call; empty
  // only at the end.
  std::span<const uint8_t> Next(size_t max) {
    if (begin_ == end_ && decrypted_ < file_.size()) Refill();
    const size_t count = std::min(max, end_ - begin_);
    const auto piece = std::span<const uint8_t>(buffer_).subspan(begin_, count);
    begin_ += count;
    pos_ += count;
    return piece;
  }

  uint8_t ReadByte(std::string_view what) {
    const auto piece = Next(1);
    if (piece.empty()) Fail(what);
    return piece[0];
  }
  int32_t ReadInt32(std::string_view what) {
    const auto bytes = ReadBytes(4, what);
    return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                uint32_t{bytes[3]} << 24);
  }
  // A copy of the next `count` bytes (a name: at most 255).
  std::vector<uint8_t> ReadBytes(size_t count, std::string_view what) {
    if (count > Remaining()) Fail(what);
    std::vector<uint8_t> out;
    out.reserve(count);
    while (out.size() < count) {
      const auto piece = Next(count - out.size());
      out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
  }
  void Require(size_t count, std::string_view what) const {
    if (count > Remaining()) Fail(what);
  }

 private:
  static constexpr size_t kPiece = size_t{64} << 10;  // a multiple of the cipher's block

  void Refill() {
    const size_t count = std::min(kPiece, file_.size() - decrypted_);
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(decrypted_), count, buffer_.begin());
    stream_.Process(std::span(buffer_).first(count));
    decrypted_ += count;
    begin_ = 0;
    end_ = count;
  }
  [[noreturn]] void Fail(std::string_view what) const {
    throw TDatabaseError(FromUtf8(std::string(what)) + L" runs past the end of the data at offset " +
                         DecimalText(pos_) + L" of " + DecimalText(file_.size()));
  }

  std::span<const uint8_t> file_;
  FileCipher cipher_;
  FileCipher::Stream stream_;
  std::vector<uint8_t> buffer_;
  size_t decrypted_ = 0, begin_ = 0, end_ = 0, pos_ = 0;
};

// One stored file inflated as it is read, its packed data pulled from the
// decrypting reader; every byte counts against the container's cap.
class StoredFileSource final : public TByteSource {
 public:
  StoredFileSource(DecryptingReader& in, const TStoredFile& file, size_t packedSize, size_t& budget)
      : in_(in), file_(file), packedLeft_(packedSize), budget_(budget) {
    if (inflateInit2(&z_, 15) != Z_OK) Fail(file_, L"zlib cannot start");
  }
  ~StoredFileSource() override { inflateEnd(&z_); }
  StoredFileSource(const StoredFileSource&) = delete;
  StoredFileSource& operator=(const StoredFileSource&) = delete;

  size_t Read(std::span<uint8_t> out) override {
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    while (!ended_ && z_.avail_out == out.size()) {
      if (z_.avail_in == 0 && packedLeft_ > 0) {
        const auto piece = in_.Next(packedLeft_);
        packedLeft_ -= piece.size();
        z_.next_in = const_cast<Bytef*>(piece.data());
        z_.avail_in = static_cast<uInt>(piece.size());
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc == Z_BUF_ERROR && z_.avail_in == 0 && packedLeft_ == 0) {
        Fail(file_, L"the packed data ends early");
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        std::wstring why = z_.msg ? FromUtf8(z_.msg) : L"code " + DecimalText(rc);
        Fail(file_, L"the packed data is not valid zlib data (" + why + L")");
      }
    }
    const size_t written = out.size() - z_.avail_out;
    if (written > budget_) OverBudget(file_);
    budget_ -= written;
    return written;
  }

  // Inflates what is left and passes over packed bytes after the stream's end.
  void Finish() {
    std::vector<uint8_t> scratch(size_t{64} << 10);
    while (Read(scratch) > 0) {
    }
    while (packedLeft_ > 0) packedLeft_ -= in_.Next(packedLeft_).size();
  }

 private:
  DecryptingReader& in_;
  const TStoredFile& file_;
  size_t packedLeft_;
  size_t& budget_;
  z_stream z_{};
  bool ended_ = false;
};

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
  // trusted beyond a few times the packed size (nor beyond what the packed
  // data could hold or the budget allows). When it is wrong, the rest comes in
  // 1 MiB pieces: no large block is needed before the data is there (a bomb
  // fails at the cap in any address space).
  constexpr size_t kPiece = size_t{1} << 20;
  constexpr uint64_t kTrustedRatio = 8;
  const uint64_t recorded = file.unpackedSize > 0 ? uint64_t(file.unpackedSize) : 0;
  const uint64_t plausible = std::min<uint64_t>(file.packed.size() * kBestDeflateRatio + 64, budget);
  const size_t hint =
      recorded > plausible
          ? 0
          : static_cast<size_t>(std::min<uint64_t>(recorded, file.packed.size() * kTrustedRatio));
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

std::vector<TStoredFile> ScanDatabaseFile(
    std::span<const uint8_t> fileBytes, std::u16string_view passPhrase, const AnsiCodec& ansi,
    const std::function<void(TByteSource&, const TStoredFile&)>& readFirst) {
  if (fileBytes.empty()) throw TDatabaseError(L"the packed container holds no stored file");
  DecryptingReader in(fileBytes, passPhrase);
  std::vector<TStoredFile> files;
  size_t budget = kMaxUnpackedSize;
  while (in.Remaining() > 0) {
    TStoredFile file;
    size_t packedSize = 0;
    try {
      packedSize = ReadRecordHeader(in, ansi, file);
      in.Require(packedSize, "a stored file's packed data");
    } catch (const TDatabaseError& e) {
      if (!files.empty()) throw;
      throw TDatabaseError(
          L"the decrypted file is not a packed container (another key, or not a database): " + e.Text());
    }
    files.push_back(std::move(file));
    StoredFileSource source(in, files.back(), packedSize, budget);
    if (files.size() == 1) readFirst(source, files.back());
    source.Finish();
  }
  RequireNoConflict(files);
  return files;
}

}  // namespace velm
