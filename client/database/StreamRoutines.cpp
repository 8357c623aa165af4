/*
 * Reads little-endian integers and length-prefixed strings either from bytes in memory
 * (TByteStream) or from a TByteSource through a fixed 64 KiB buffer (TSourceReader). Every read
 * checks what is left before advancing. A read past the end raises TDatabaseError through Fail,
 * naming the item and the offset. The string readers rewind to the length field before failing, so
 * the reported offset is where the string starts.
 */
#include "client/database/StreamRoutines.h"

#include <algorithm>

#include "client/database/DatabaseError.h"
#include "shared/DecimalText.h"
#include "shared/Utf8.h"

namespace velm {

void TByteStream::SetPosition(size_t pos) {
  // A position equal to the size is allowed: it is the end, with nothing left to read.
  if (pos > bytes_.size()) Fail("position");
  pos_ = pos;
}

void TByteStream::Fail(std::string_view what) const {
  throw TDatabaseError(FromUtf8(std::string(what)) + L" runs past the end of the data at offset " +
                       DecimalText(pos_) + L" of " + DecimalText(bytes_.size()));
}

uint8_t TByteStream::ReadByte(std::string_view what) {
  if (Remaining() < 1) Fail(what);
  return bytes_[pos_++];
}

int32_t TByteStream::ReadInt32(std::string_view what) {
  if (Remaining() < 4) Fail(what);
  const uint8_t* p = bytes_.data() + pos_;
  pos_ += 4;
  // Byte 0 is least significant: 01 00 00 80 gives 0x80000001, which is the negative value
  // -2147483647.
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

std::span<const uint8_t> TByteStream::ReadBytes(size_t count, std::string_view what) {
  if (count > Remaining()) Fail(what);
  // The span points into the caller's bytes and stays valid only as long as they do.
  const auto piece = bytes_.subspan(pos_, count);
  pos_ += count;
  return piece;
}

void TByteStream::RequireRoomFor(int64_t count, size_t minSize, std::string_view what) const {
  // Dividing instead of multiplying keeps count times minSize from overflowing. With 10 bytes left
  // and minSize 4, a count of 3 fails because 10 / 4 is 2. A count of zero or less always passes.
  if (count > 0 && static_cast<uint64_t>(count) > Remaining() / minSize) Fail(what);
}

TSourceReader::TSourceReader(TByteSource& source) : source_(source), buffer_(size_t{64} << 10) {}

bool TSourceReader::Refill() {
  // Whatever is left moves to the front; the rest of the buffer is filled.
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
            buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
  end_ -= begin_;
  begin_ = 0;
  const size_t got = source_.Read(std::span(buffer_).subspan(end_));
  end_ += got;
  return got > 0;
}

void TSourceReader::Fail(std::string_view what) const {
  throw TDatabaseError(FromUtf8(std::string(what)) + L" runs past the end of the data at offset " +
                       DecimalText(pos_));
}

int32_t TSourceReader::ReadInt32(std::string_view what) {
  // Refill runs until at least 4 bytes are buffered; a source that ends first fails with pos_
  // still at the start of the integer.
  while (end_ - begin_ < 4)
    if (!Refill()) Fail(what);
  const uint8_t* p = buffer_.data() + begin_;
  begin_ += 4;
  pos_ += 4;
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

void TSourceReader::Skip(size_t count, std::string_view what) {
  for (size_t left = count;;) {
    const size_t taken = std::min(left, end_ - begin_);
    begin_ += taken;
    pos_ += taken;
    left -= taken;
    if (left == 0) return;
    // The buffer is used up at this point, so each read refills it from the front. Bytes are
    // discarded a buffer at a time, and nothing is allocated for `count`.
    begin_ = 0;
    end_ = source_.Read(buffer_);
    // pos_ has already advanced over the skipped bytes, so the offset reported is where the source
    // ran out.
    if (end_ == 0) Fail(what);
  }
}

namespace {

size_t ReadLength(TByteStream& stream, std::string_view what) {
  const int32_t length = stream.ReadInt32(what);
  // Zero and negative lengths both read as empty text, with no bytes following.
  return length > 0 ? static_cast<size_t>(length) : 0;
}

}  // namespace

std::string ReadStreamAnsiString(TByteStream& stream) {
  const size_t start = stream.Position();
  const size_t length = ReadLength(stream, "a name's length");
  if (length > stream.Remaining()) {
    // The position goes back to the length field, so the error offset names the start of the
    // string rather than the point after its length.
    stream.SetPosition(start);
    stream.Fail("a name");
  }
  const auto bytes = stream.ReadBytes(length, "a name");
  return std::string(bytes.begin(), bytes.end());
}

std::u16string Utf16FromBytes(std::span<const uint8_t> bytes) {
  // Odd lengths drop the last byte: 5 bytes make 2 characters.
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return text;
}

size_t SkipStreamString(TByteStream& stream) {
  const size_t start = stream.Position();
  const size_t length = ReadLength(stream, "a value's length");
  if (length > stream.Remaining()) {
    stream.SetPosition(start);
    stream.Fail("a value");
  }
  stream.ReadBytes(length, "a value");
  return start;
}

std::u16string ReadStreamString(TByteStream& stream) {
  const size_t start = stream.Position();
  const size_t length = ReadLength(stream, "a value's length");
  if (length > stream.Remaining()) {
    stream.SetPosition(start);
    stream.Fail("a value");
  }
  return Utf16FromBytes(stream.ReadBytes(length, "a value"));
}

}  // namespace velm
