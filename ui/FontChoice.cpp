#include "ui/FontChoice.h"

namespace velm::ui {

std::wstring PickFontFace(std::span<const std::wstring_view> preferred,
                          const std::function<bool(std::wstring_view)>& isInstalled,
                          std::wstring_view fallback) {
  for (std::wstring_view face : preferred) {
    if (isInstalled(face)) return std::wstring(face);
  }
  return std::wstring(fallback);
}

}  // namespace velm::ui
