#pragma once
// Fonts of forms and controls, described in points so they scale with the DPI.
#include <windows.h>

#include <string>

#include "ui/Color.h"
#include "ui/Handles.h"

namespace velm::ui {

enum class FontStyle : unsigned { Regular = 0, Bold = 1, Italic = 2, Underline = 4 };
constexpr FontStyle operator|(FontStyle a, FontStyle b) {
  return static_cast<FontStyle>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr FontStyle Without(FontStyle set, FontStyle bit) {
  return static_cast<FontStyle>(static_cast<unsigned>(set) & ~static_cast<unsigned>(bit));
}
constexpr bool HasStyle(FontStyle set, FontStyle bit) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(bit)) != 0;
}

struct FontSpec {
  std::wstring face;  // empty: DefaultFontFace()
  int points = 8;
  FontStyle style = FontStyle::Regular;
  Color color = Color::System(COLOR_WINDOWTEXT);
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// "Segoe UI", else "Tahoma", else the face of the system's message font; found once.
const std::wstring& DefaultFontFace();

// The forms' default: DefaultFontFace() at 8 points in the window text colour.
FontSpec DefaultFont();

UniqueFont CreateFontFor(const FontSpec& spec, unsigned dpi);

}  // namespace velm::ui
