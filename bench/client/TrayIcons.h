#pragma once
// The notification area seen from outside the programs that put icons there.
//
// On a display without a tray of its own (Xvfb), Wine's X11 driver shows
// every added icon as a window of class "__winex11_tray_icon" inside its
// "__winex11_standalone_tray" window, created while the shell handles the
// NIM_ADD message; with a desktop tray the icon windows are docked into it as
// top-level windows of the same class. Counting those windows tells when an
// icon has been registered, without any help from the program that adds it.
#include <thread>

#include <windows.h>

namespace velm::bench {

// Icons currently in the notification area.
int CountTrayIcons();

// Whether the shell's taskbar window ("Shell_TrayWnd") exists to take icons.
bool TrayHostPresent();

// An icon of the benchmark's own in the tray for as long as the object lives.
//
// Under Wine without a window manager, the shell hides its tray window when
// the last icon goes and then stops answering for about two seconds (seen
// with the desktop process a fresh prefix starts with); a program started
// meanwhile is held up before it can create its first window. With this icon
// the tray never runs empty, as on a real desktop.
class TrayAnchor {
 public:
  TrayAnchor();
  ~TrayAnchor();
  TrayAnchor(const TrayAnchor&) = delete;
  TrayAnchor& operator=(const TrayAnchor&) = delete;

  bool Added() const { return added_; }

 private:
  void Run(HANDLE ready);

  std::thread thread_;
  DWORD threadId_ = 0;
  bool added_ = false;
};

}  // namespace velm::bench
