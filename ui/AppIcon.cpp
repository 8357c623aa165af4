#include "ui/AppIcon.h"

namespace velm::ui {
namespace {

const wchar_t* IconName() { return MAKEINTRESOURCEW(kAppIconResource); }

}  // namespace

UniqueIcon LoadAppIcon(int pixels) {
  return UniqueIcon(static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), IconName(), IMAGE_ICON, pixels, pixels, LR_DEFAULTCOLOR)));
}

UniqueIcon LoadAppSmallIcon() {
  // The icon carries every small size up to 200 % (16 to 32 pixels), so the
  // exact size is drawn as it is; no need for the common controls' scaler,
  // which would load them before the tray icon.
  return LoadAppIcon(::GetSystemMetrics(SM_CXSMICON));
}

}  // namespace velm::ui
