#pragma once
// Integer values of the settings file: signed 32-bit decimal when written;
// decimal or hexadecimal ("0x", "0X" or "$") when read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

// Decimal text of a value, held in place: no allocation, for bulk writes.
class IntegerChars {
 public:
  explicit IntegerChars(int64_t value);
  std::wstring_view View() const { return {chars_.data() + begin_, chars_.size() - begin_}; }

 private:
  std::array<wchar_t, 20> chars_;
  size_t begin_;
};

std::wstring FormatInteger(int32_t value);

// An optional sign, then decimal digits within the signed 32-bit range, or a
// hexadecimal prefix and digits up to FFFFFFFF (taken as the 32-bit pattern,
// so "$FFFFFFFF" is -1). Anything else gives nothing.
std::optional<int32_t> ParseInteger(std::wstring_view text);

}  // namespace velm
