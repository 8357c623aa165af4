#include "client/alerts/ExeExtendedInfo.h"

namespace velm {

std::wstring TranslationKey(uint32_t translation) {
  constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  // Language (low word) first, then code page (high word).
  const uint32_t ordered = (translation << 16) | (translation >> 16);
  std::wstring key(8, L'0');
  for (int i = 0; i < 8; ++i) key[i] = kHex[(ordered >> (28 - 4 * i)) & 0xF];
  return key;
}

}  // namespace velm
