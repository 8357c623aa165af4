#include "client/alerts/DisplayText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velm {
namespace {

struct Range {
  char32_t first, last;
};

// Sorted; what draws nothing, or steers how its neighbours are drawn.
constexpr std::array kInvisible = {
    Range{0x0000, 0x001F},    // C0 controls (tab, line feed, ...)
    Range{0x007F, 0x009F},    // delete, C1 controls
    Range{0x00AD, 0x00AD},    // soft hyphen
    Range{0x034F, 0x034F},    // combining grapheme joiner
    Range{0x061C, 0x061C},    // Arabic letter mark
    Range{0x115F, 0x1160},    // Hangul fillers
    Range{0x17B4, 0x17B5},    // Khmer inherent vowels
    Range{0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
    Range{0x200B, 0x200F},    // zero-width space, non-joiner, joiner; LRM, RLM
    Range{0x2028, 0x202E},    // line and paragraph separators; LRE, RLE, PDF, LRO, RLO
    Range{0x2060, 0x206F},    // word joiner, invisible operators; LRI, RLI, FSI, PDI; deprecated formats
    Range{0x3164, 0x3164},    // Hangul filler
    Range{0xD800, 0xDFFF},    // surrogates (only lone ones reach the test)
    Range{0xFE00, 0xFE0F},    // variation selectors
    Range{0xFEFF, 0xFEFF},    // zero-width no-break space
    Range{0xFFA0, 0xFFA0},    // half-width Hangul filler
    Range{0xFFF9, 0xFFFB},    // interlinear annotation
    Range{0xFFFE, 0xFFFF},    // non-characters
    Range{0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    Range{0x1BCA0, 0x1BCA3},  // shorthand format controls
    Range{0x1D173, 0x1D17A},  // musical format controls
    Range{0xE0000, 0xE0FFF},  // tags, variation selectors supplement
};

constexpr std::array kBlank = {
    Range{0x0020, 0x0020}, Range{0x00A0, 0x00A0}, Range{0x1680, 0x1680}, Range{0x2000, 0x200A},
    Range{0x202F, 0x202F}, Range{0x205F, 0x205F}, Range{0x2800, 0x2800}, Range{0x3000, 0x3000},
};

template <size_t N>
bool InRanges(const std::array<Range, N>& ranges, char32_t c) {
  const auto it = std::lower_bound(ranges.begin(), ranges.end(), c,
                                   [](const Range& r, char32_t v) { return r.last < v; });
  return it != ranges.end() && it->first <= c;
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at text[i] and how many units it takes; a lone surrogate is
// one unit and keeps its own value.
std::pair<char32_t, size_t> CodePointAt(std::u16string_view text, size_t i) {
  const char16_t u = text[i];
  if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1]))
    return {0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2};
  return {u, 1};
}

void AppendAscii(std::u16string& out, std::string_view ascii) {
  for (char c : ascii) out.push_back(static_cast<char16_t>(c));
}

void AppendMarker(std::u16string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (char32_t v = c; v != 0 || digits.size() < 4; v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
  AppendAscii(out, "<U+" + digits + ">");
}

}  // namespace

bool IsInvisibleCharacter(char32_t c) { return InRanges(kInvisible, c); }

bool IsBlankCharacter(char32_t c) { return InRanges(kBlank, c); }

std::u16string DisplayText(std::u16string_view text, bool cut) {
  std::u16string out;
  out.reserve(text.size() + (cut ? kCutMarker.size() : 0));
  size_t i = 0;
  while (i < text.size()) {
    const auto [c, units] = CodePointAt(text, i);
    if (IsBlankCharacter(c)) {
      size_t end = i, blanks = 0;
      while (end < text.size() && IsBlankCharacter(CodePointAt(text, end).first)) {
        end += CodePointAt(text, end).second;
        ++blanks;
      }
      if (blanks > kMaxShownBlanks) {
        AppendAscii(out, " <" + std::to_string(blanks) + " blanks> ");
      } else {
        // A short run stays, as plain spaces: a hair space is no hiding place.
        out.append(blanks, u' ');
      }
      i = end;
      continue;
    }
    if (IsInvisibleCharacter(c))
      AppendMarker(out, c);
    else
      out.append(text.substr(i, units));
    i += units;
  }
  if (cut) out += kCutMarker;
  return out;
}

bool ShowsPlainly(std::u16string_view shown) {
  for (size_t i = 0; i < shown.size();) {
    const auto [c, units] = CodePointAt(shown, i);
    if (IsInvisibleCharacter(c)) return false;
    i += units;
  }
  return true;
}

}  // namespace velm
