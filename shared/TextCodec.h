#pragma once
// Byte <-> text conversions of the settings file. The ANSI code page sits
// behind AnsiCodec so the INI model stays pure; Windows supplies the system's
// code page, native builds use Windows-1252.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/Utf8.h"

namespace velm {

class AnsiCodec {
 public:
  virtual ~AnsiCodec() = default;
  virtual std::wstring Decode(std::span<const uint8_t> bytes) const = 0;
  // Appends the encoded text; characters the code page lacks become '?'.
  virtual void Encode(std::wstring_view text, std::vector<uint8_t>& out) const = 0;
};

class Cp1252Codec final : public AnsiCodec {
 public:
  std::wstring Decode(std::span<const uint8_t> bytes) const override;
  void Encode(std::wstring_view text, std::vector<uint8_t>& out) const override;
};

// UTF-16 text in either byte order (no mark handling here). wchar_t is UTF-16
// on Windows and UTF-32 elsewhere; surrogate pairs are joined or split to suit.
std::wstring DecodeUtf16(std::span<const uint8_t> bytes, bool bigEndian);
void EncodeUtf16(std::wstring_view text, bool bigEndian, std::vector<uint8_t>& out);

// Trims characters up to U+0020 (blanks and control characters) from both ends.
std::wstring_view TrimBlanks(std::wstring_view text);

}  // namespace velm
