#pragma once
// The notification area seen from outside the programs that put icons there.
//
// On a display without a tray of its own (Xvfb), Wine's X11 driver shows
// every added icon as a window of class "__winex11_tray_icon" inside its
// "__winex11_standalone_tray" window, created while the shell handles the
// NIM_ADD message; with a desktop tray the icon windows are docked into it as
// top-level windows of the same class. Counting those windows tells when an
// icon has been registered, without any help from the program that adds it.
namespace velm::bench {

// Icons currently in the notification area.
int CountTrayIcons();

// Whether the shell's taskbar window ("Shell_TrayWnd") exists to take icons.
bool TrayHostPresent();

}  // namespace velm::bench
