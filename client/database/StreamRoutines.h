#pragma once
// Reading the database's byte layouts: little-endian 32-bit integers and
// length-prefixed strings, every length checked against what is left before
// anything is allocated for it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// A read position in bytes held elsewhere. Every read past the end raises
// TDatabaseError naming `what` and the offset, and leaves the position as it was.
class TByteStream {
 public:
  explicit TByteStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Position() const { return pos_; }
  void SetPosition(size_t pos);
  size_t Size() const { return bytes_.size(); }
  size_t Remaining() const { return bytes_.size() - pos_; }

  uint8_t ReadByte(std::string_view what);
  int32_t ReadInt32(std::string_view what);
  // The next `count` bytes, in place.
  std::span<const uint8_t> ReadBytes(size_t count, std::string_view what);
  // Raises unless `count` items of at least `minSize` bytes each can still follow.
  void RequireRoomFor(int64_t count, size_t minSize, std::string_view what) const;

  [[noreturn]] void Fail(std::string_view what) const;

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Bytes that arrive in pieces (a stored file being inflated, for example).
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Up to out.size() bytes into the start of `out`; 0 only at the end.
  virtual size_t Read(std::span<uint8_t> out) = 0;
};

// Sequential reads from a source through a buffer of a fixed size, so nothing
// is allocated for a length or count the data states. Reads past the end
// raise TDatabaseError naming `what` and the offset, as TByteStream does.
class TSourceReader {
 public:
  explicit TSourceReader(TByteSource& source);
  int32_t ReadInt32(std::string_view what);
  void Skip(size_t count, std::string_view what);
  size_t Position() const { return pos_; }

 private:
  bool Refill();  // false at the end of the source
  [[noreturn]] void Fail(std::string_view what) const;

  TByteSource& source_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0, end_ = 0, pos_ = 0;
};

// A 4-byte length followed by that many bytes of single-byte ANSI text; a
// length of 0 or less is an empty text.
std::string ReadStreamAnsiString(TByteStream& stream);

// A 4-byte length n followed by n bytes of UTF-16LE text (n / 2 characters; an
// odd last byte is read and dropped); a length of 0 or less is an empty text.
std::u16string ReadStreamString(TByteStream& stream);

// Skips what ReadStreamString would read; returns the offset of its length field.
size_t SkipStreamString(TByteStream& stream);

// UTF-16LE bytes as text (n / 2 characters).
std::u16string Utf16FromBytes(std::span<const uint8_t> bytes);

}  // namespace velm
