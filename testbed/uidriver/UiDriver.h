#pragma once
// Drives another program's windows the way a user would see them: finds
// windows, reads control texts, clicks, presses keys, answers message boxes.
// Works across processes (WM_GETTEXT, BM_CLICK and posted keys are marshalled
// by the system).
#include <windows.h>

#include <initializer_list>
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

// --- Keyboard and screen reader ----------------------------------------------

// The window with the keyboard focus in `window`'s thread, or nullptr.
HWND FocusOf(HWND window);
// Keys through the system's input, as typed (the window is brought to the
// front first): every key goes down in order, then up in reverse, so
// {VK_SHIFT, VK_TAB} is Shift+Tab.
void TypeKeys(HWND window, std::initializer_list<UINT> keys);
// Presses Tab (Shift+Tab when `backward`) until the focus comes back to a
// window it had (where it started, for a sound tab order) or stops moving; the focused windows in order, the start first
// and not repeated. At most `limit` presses.
std::vector<HWND> TabWalk(HWND window, bool backward, size_t limit = 64);

// What a screen reader gets for a window's client object (AccessibleObjectFromWindow).
struct AccessibleInfo {
  bool found = false;
  std::wstring name;
  std::wstring description;
  std::wstring value;  // an edit's text, a bar's position, where the object has one
  long role = 0;
  long state = 0;
};
AccessibleInfo ReadAccessible(HWND hwnd);

}  // namespace velm::ui_driver
