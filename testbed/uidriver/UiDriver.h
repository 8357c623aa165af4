#pragma once
// Drives another program's windows the way a user would see them: finds
// windows, reads control texts, clicks, presses keys, answers message boxes.
// Works across processes (WM_GETTEXT, BM_CLICK and posted keys are marshalled
// by the system).
#include <windows.h>

#include <string>
#include <vector>

namespace velm::ui_driver {

struct Control {
  HWND hwnd;
  std::wstring className;
  std::wstring text;
  int id;
  bool visible;
  bool enabled;
};

// The top-level windows of the process with this id, front to back (only the
// visible ones, when asked).
std::vector<HWND> TopWindows(DWORD pid, bool visibleOnly = false);
// The first of them with this caption (and class, when given); nullptr if none.
HWND FindProcessWindow(DWORD pid, const std::wstring& caption, const std::wstring& className = {},
                       bool visibleOnly = false);
// A top-level window with this caption (and class, when given); nullptr if none.
HWND FindTopWindow(const std::wstring& caption, const std::wstring& className = {}, bool visibleOnly = false);
// Waits up to timeoutMs for the window to exist (and be visible, when asked).
HWND WaitForWindow(const std::wstring& caption, DWORD timeoutMs, bool visible = true,
                   const std::wstring& className = {});
// Waits until the window is hidden or gone.
bool WaitUntilHidden(HWND window, DWORD timeoutMs);

std::vector<Control> Children(HWND window);
std::wstring Text(HWND hwnd);
// The first child whose text is exactly `text` (after removing '&' accelerators).
HWND FindChildByText(HWND window, const std::wstring& text);

bool IsVisible(HWND hwnd);
bool IsChecked(HWND checkBox);
void Click(HWND button);              // BM_CLICK: the owner sees a real click
void PressKey(HWND window, UINT vk);  // key down and up, through the owner's message loop
// A left click in the middle of any window (a label, a link), as mouse
// messages posted to it; the real pointer is moved there first, so the
// window's hover tracking sees the mouse inside.
void ClickAt(HWND window);
// The pointer over the window (hover), or moved off it onto the desktop.
void MoveMouseOver(HWND window);
void MoveMouseAway(HWND window);

// Opens the tray icon's menu of the program with process id `pid` (0: the
// first program with one of our tray icons), as a right
// click on its icon would (the icon's callback message to its window). True
// once a popup menu shows.
bool OpenTrayMenu(DWORD pid, DWORD timeoutMs);
// Chooses the item with this caption ("&Online Update...") in the open popup
// menu, by its accelerator letter as a user's keyboard would. False when no
// menu is open or, where the menu can be read, it holds no such item.
bool ChooseMenuItem(const std::wstring& caption, DWORD timeoutMs);
// Opens the tray menu and chooses the item.
bool ChooseTrayMenuItem(DWORD pid, const std::wstring& caption, DWORD timeoutMs);
// Chooses the item at `position` (counting items, not separators) in the open
// popup menu with the arrow keys and Enter, as a user does where two items
// share an accelerator letter.
bool ChooseMenuItemAt(int position, DWORD timeoutMs);
bool ChooseTrayMenuItemAt(DWORD pid, int position, DWORD timeoutMs);
// The popup menu on screen now, or nullptr.
HWND OpenMenuWindow();
// A double click on the program's tray icon (its callback message).
bool DoubleClickTrayIcon(DWORD pid, DWORD timeoutMs);

// Answers a message box with this title by its button text ("&Yes", "No", "Cancel").
// Returns the box's text, or empty when no box appeared in time. Returns once the
// answered box has gone.
std::wstring AnswerMessageBox(const std::wstring& title, const std::wstring& buttonText, DWORD timeoutMs);

// Answers the open-file dialog with this title: types `path` as the file name
// and presses Open (or Cancel when `path` is empty). False when no dialog
// appeared in time. Returns once the dialog has gone.
bool AnswerOpenDialog(const std::wstring& title, const std::wstring& path, DWORD timeoutMs);

}  // namespace velm::ui_driver
