#include "ui/AppIcon.h"

#include "shared/SystemLibrary.h"

namespace velm::ui {
namespace {

const wchar_t* IconName() { return MAKEINTRESOURCEW(kAppIconResource); }

}  // namespace

UniqueIcon LoadAppIcon(int pixels) {
  return UniqueIcon(static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), IconName(), IMAGE_ICON, pixels, pixels, LR_DEFAULTCOLOR)));
}

UniqueIcon LoadAppSmallIcon() {
  // Only the version 6 common controls have LoadIconMetric.
  using LoadIconMetricFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, HICON*);
  constexpr int kSmallMetric = 0;  // LIM_SMALL
  // The program's manifest loaded version 6 already; this finds that one.
  auto fn = SystemFunction<LoadIconMetricFn>(L"comctl32.dll", "LoadIconMetric");
  HICON icon = nullptr;
  if (fn && SUCCEEDED(fn(::GetModuleHandleW(nullptr), IconName(), kSmallMetric, &icon))) {
    return UniqueIcon(icon);
  }
  return LoadAppIcon(::GetSystemMetrics(SM_CXSMICON));
}

}  // namespace velm::ui
