/*
 * Checks that TranslationKey writes the low word (language) before the high word (code page), each
 * as four uppercase hex digits.
 */
#include "client/alerts/ExeExtendedInfo.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(TranslationKey, LanguageThenCodePageInUpperCaseHex) {
  EXPECT_EQ(TranslationKey(0x04E40409), L"040904E4");
  EXPECT_EQ(TranslationKey(0x04B00407), L"040704B0");
  EXPECT_EQ(TranslationKey(0), L"00000000");
  EXPECT_EQ(TranslationKey(0xABCDEF12), L"EF12ABCD");
}

}  // namespace
}  // namespace velm
