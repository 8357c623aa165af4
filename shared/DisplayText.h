#pragma once
// How a text that the service or a program's own file supplies is shown in an
// alert: nothing in it may hide or reorder what the user reads. A
// right-to-left override turns "invoice<RLO>txt.exe" into "invoiceexe.txt" on
// screen, and 150 blanks push a file's real extension out of its label; here
// both stay plain to see. Only what is shown changes; answers and everything
// sent to the service stay as they are.
#include <cstddef>
#include <string>
#include <string_view>

namespace velm {

// A run of more blanks than this is shown as one marker with its length.
inline constexpr size_t kMaxShownBlanks = 2;

// The marker that ends a text the pipe's framing cut short.
inline constexpr std::u16string_view kCutMarker = u" <cut short>";

// True for characters that draw nothing or change how others are drawn:
// bidirectional controls, zero-width characters, other format characters,
// control characters, line and paragraph separators, fillers that render
// blank, variation selectors, tags, lone surrogates and non-characters.
bool IsInvisibleCharacter(char32_t c);

// True for characters that draw as an empty space.
bool IsBlankCharacter(char32_t c);

// The text as an alert shows it:
// - every invisible character becomes "<U+XXXX>" (upper-case hex, at least
//   four digits; a file name can never hold "<" or ">");
// - a run of more than kMaxShownBlanks blanks becomes " <N blanks> ";
// - with cut, kCutMarker follows the text.
std::u16string DisplayText(std::u16string_view text, bool cut = false);

// True when shown holds no character that could hide or reorder text.
bool ShowsPlainly(std::u16string_view shown);

}  // namespace velm
