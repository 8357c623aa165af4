/*
 * Finds the face the forms use by default and turns a FontSpec into a GDI font at a given DPI.
 * DefaultFontFace asks the screen's font list about each preferred face once and caches the
 * answer. CreateFontFor falls back to that face whenever a spec leaves its face empty.
 */
#include "ui/Font.h"

#include "shared/Logger.h"
#include "ui/Dpi.h"
#include "ui/FontChoice.h"
#include "ui/Geometry.h"
#include "ui/Handles.h"

namespace velm::ui {
namespace {

// Any match sets the flag, and returning 0 stops the enumeration after that first match.
int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM flag) {
  *reinterpret_cast<bool*>(flag) = true;
  return 0;
}

bool FaceInstalled(std::wstring_view face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  // At most LF_FACESIZE-1 characters are copied, and the zeroed struct supplies the terminator.
  // The screen DC is enough to list installed faces.
  face.copy(query.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  const WindowDC screen(nullptr);
  ::EnumFontFamiliesExW(screen.dc(), &query, NoteFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

}  // namespace

const std::wstring& DefaultFontFace() {
  // The lambda runs on the first call only, and the static initialisation is thread-safe by the
  // language.
  static const std::wstring face = [] {
    const LOGFONTW message = dpi::MessageFont(kDesignDpi);
    return PickFontFace(kPreferredFaces, FaceInstalled, message.lfFaceName);
  }();
  return face;
}

FontSpec DefaultFont() {
  FontSpec spec;
  spec.face = DefaultFontFace();
  return spec;
}

UniqueFont CreateFontFor(const FontSpec& spec, unsigned dpi) {
  LOGFONTW font{};
  // A negative height asks for the character height. For example, 8 points at 96 DPI gives -11,
  // because 8*96/72 = 10.67 rounds to 11.
  font.lfHeight = FontHeightForDpi(spec.points, dpi);
  font.lfWeight = HasStyle(spec.style, FontStyle::Bold) ? FW_BOLD : FW_NORMAL;
  font.lfItalic = HasStyle(spec.style, FontStyle::Italic);
  font.lfUnderline = HasStyle(spec.style, FontStyle::Underline);
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  const std::wstring& face = spec.face.empty() ? DefaultFontFace() : spec.face;
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  UniqueFont handle(::CreateFontIndirectW(&font));
  if (!handle) LogMessage(LastErrorText(), L"CreateFontFor");
  return handle;
}

}  // namespace velm::ui
