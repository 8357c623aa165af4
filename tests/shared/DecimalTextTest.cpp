// Numbers as text: DecimalText writes what std::to_wstring writes, for every
// integer type the programs pass; Hex8Text what "0x%08X" writes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <string>

#include "shared/DecimalText.h"

namespace velm {
namespace {

// Compares DecimalText with std::to_wstring at zero, at the digit-count edges 9/10 and 99/100, at
// both limits and at max/10. For signed types it also checks small negatives and min+1.
template <typename T>
void ExpectLikeToWstring() {
  const T values[] = {0, 1, 9, 10, 99, 100, std::numeric_limits<T>::max(), std::numeric_limits<T>::min(),
                      static_cast<T>(std::numeric_limits<T>::max() / 10)};
  // Unary plus promotes char-sized types to int, so the failure message prints a number rather
  // than a character.
  for (T v : values) EXPECT_EQ(DecimalText(v), std::to_wstring(v)) << "value " << +v;
  if constexpr (std::numeric_limits<T>::is_signed) {
    for (T v : {T(-1), T(-9), T(-10), T(std::numeric_limits<T>::min() + 1)})
      EXPECT_EQ(DecimalText(v), std::to_wstring(v)) << "value " << +v;
  }
}

TEST(DecimalText, WritesWhatToWstringWrites) {
  ExpectLikeToWstring<int>();
  ExpectLikeToWstring<unsigned>();
  ExpectLikeToWstring<long>();
  ExpectLikeToWstring<unsigned long>();
  ExpectLikeToWstring<long long>();
  ExpectLikeToWstring<unsigned long long>();
  ExpectLikeToWstring<int32_t>();
  ExpectLikeToWstring<int64_t>();
  ExpectLikeToWstring<uint64_t>();
  ExpectLikeToWstring<size_t>();
  // short and uint8_t are checked against fixed text, since to_wstring has no overloads of its own
  // for them.
  EXPECT_EQ(DecimalText(short{-32768}), L"-32768");
  EXPECT_EQ(DecimalText(uint8_t{255}), L"255");
}

TEST(DecimalText, Hex8TextIsZeroPaddedUpperCase) {
  const struct {
    uint32_t value;
    const wchar_t* text;
  } cases[] = {
      {0, L"0x00000000"}, {0x1A, L"0x0000001A"}, {0x800B0109, L"0x800B0109"}, {0xFFFFFFFF, L"0xFFFFFFFF"},
      {0xabcdef12, L"0xABCDEF12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex8Text(c.value), c.text);
    wchar_t printed[16] = {};
    // swprintf with the same pattern gives a second, independent expectation next to the fixed
    // text.
    std::swprintf(printed, 16, L"0x%08X", static_cast<unsigned>(c.value));
    EXPECT_EQ(Hex8Text(c.value), printed);
  }
}

}  // namespace
}  // namespace velm
