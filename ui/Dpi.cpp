/*
 * Answers DPI and DPI-scaled metric questions through optional system functions looked up once,
 * falling back step by step to older calls, then to the screen's DPI and finally the design DPI.
 * Every query ends in a usable value instead of failing.
 */
#include "ui/Dpi.h"

#include "shared/SystemLibrary.h"
#include "ui/Geometry.h"
#include "ui/Handles.h"

namespace velm::ui::dpi {
namespace {

// Functions newer than the oldest system we run on, found once.
struct DpiFunctions {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  using GetDpiForSystemFn = UINT(WINAPI*)();
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  using ParametersForDpiFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

  GetDpiForWindowFn getDpiForWindow = nullptr;
  GetDpiForSystemFn getDpiForSystem = nullptr;
  GetDpiForMonitorFn getDpiForMonitor = nullptr;
  AdjustForDpiFn adjustWindowRectExForDpi = nullptr;
  ParametersForDpiFn systemParametersInfoForDpi = nullptr;

  // Any function the system lacks stays null, and every caller tests for null before use.
  DpiFunctions() {
    getDpiForWindow = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    getDpiForSystem = SystemFunction<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem");
    adjustWindowRectExForDpi = SystemFunction<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    systemParametersInfoForDpi =
        SystemFunction<ParametersForDpiFn>(L"user32.dll", "SystemParametersInfoForDpi");
    getDpiForMonitor = SystemFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  }
};

const DpiFunctions& Functions() {
  // Built on first use only, so all lookups happen once for the process.
  static const DpiFunctions functions;
  return functions;
}

unsigned ScreenDpi() {
  const WindowDC screen(nullptr);
  const int value = screen.dc() ? ::GetDeviceCaps(screen.dc(), LOGPIXELSY) : 0;
  // A missing screen DC or a non-positive answer falls back to the design DPI.
  return value > 0 ? static_cast<unsigned>(value) : kDesignDpi;
}

}  // namespace

unsigned ForSystem() {
  if (auto fn = Functions().getDpiForSystem) {
    // A zero result counts as no answer and falls through to the screen's DPI.
    if (const UINT value = fn()) return value;
  }
  return ScreenDpi();
}

unsigned ForWindow(HWND hwnd) {
  // A null window is never passed in; it goes to the system DPI.
  if (auto fn = Functions().getDpiForWindow; fn && hwnd) {
    if (const UINT value = fn(hwnd)) return value;
  }
  return ForSystem();
}

unsigned ForMonitor(HMONITOR monitor) {
  if (auto fn = Functions().getDpiForMonitor; fn && monitor) {
    UINT x = 0;
    UINT y = 0;
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    // Only the vertical DPI is used; a failed call or zero answer falls back to the system DPI.
    if (SUCCEEDED(fn(monitor, kEffectiveDpi, &x, &y)) && y) return y;
  }
  return ForSystem();
}

RECT WindowRectForClient(const RECT& client, DWORD style, DWORD exStyle, unsigned dpi) {
  RECT rect = client;
  if (auto fn = Functions().adjustWindowRectExForDpi) {
    if (fn(&rect, style, FALSE, exStyle, dpi)) return rect;
    // The rectangle is restored so the older call starts from the client rectangle.
    rect = client;
  }
  ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  return rect;
}

LOGFONTW MessageFont(unsigned dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (auto fn = Functions().systemParametersInfoForDpi) {
    if (fn(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) return metrics.lfMessageFont;
  }
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    LOGFONTW font = metrics.lfMessageFont;
    // The font comes at the system DPI and is rescaled: height -12 at 96 for dpi 144 becomes -18.
    font.lfHeight = ::MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(ForSystem()));
    return font;
  }
  LOGFONTW font{};
  // Last resort: an 8-point height for dpi via FontHeightForDpi, every other field zero.
  font.lfHeight = FontHeightForDpi(8, dpi);
  return font;
}

}  // namespace velm::ui::dpi
