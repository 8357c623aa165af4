#include "TrayIcons.h"

#include <windows.h>

namespace velm::bench {
namespace {

constexpr wchar_t kStandaloneTray[] = L"__winex11_standalone_tray";
constexpr wchar_t kTrayIcon[] = L"__winex11_tray_icon";

// Windows of this class directly below parent (nullptr: the top level).
int CountWindows(HWND parent, const wchar_t* className) {
  int count = 0;
  for (HWND w = ::FindWindowExW(parent, nullptr, className, nullptr); w;
       w = ::FindWindowExW(parent, w, className, nullptr))
    ++count;
  return count;
}

}  // namespace

int CountTrayIcons() {
  int count = CountWindows(nullptr, kTrayIcon);  // docked into a desktop tray
  for (HWND tray = ::FindWindowExW(nullptr, nullptr, kStandaloneTray, nullptr); tray;
       tray = ::FindWindowExW(nullptr, tray, kStandaloneTray, nullptr))
    count += CountWindows(tray, kTrayIcon);
  return count;
}

bool TrayHostPresent() {
  // Under Wine, asking for the desktop window starts the desktop process that
  // hosts the taskbar, and keeps it for as long as this process lives.
  ::GetDesktopWindow();
  return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

}  // namespace velm::bench
