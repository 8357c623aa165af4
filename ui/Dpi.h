#pragma once
// DPI queries that use the per-monitor functions where the system has them
// (looked up at run time) and the screen's DPI where it does not.
#include <windows.h>

namespace velm::ui::dpi {

unsigned ForSystem();
unsigned ForWindow(HWND hwnd);
unsigned ForMonitor(HMONITOR monitor);

// The window rectangle around a client rectangle for this style at `dpi`.
RECT WindowRectForClient(const RECT& client, DWORD style, DWORD exStyle, unsigned dpi);

// The system's message font, sized for `dpi`.
LOGFONTW MessageFont(unsigned dpi);

}  // namespace velm::ui::dpi
