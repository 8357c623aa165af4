/*
 * Drives another process's windows from the test process with Win32 calls only. Enumeration
 * callbacks fill a request struct passed through LPARAM. Polling loops sleep 20 ms against a
 * GetTickCount64 deadline, waiting for windows or menus to appear or go. Input is mostly posted
 * messages, so a modal reaction in the target never blocks the driver. Reads from the other
 * process (window text, check state, menu handle) use SendMessageTimeoutW with SMTO_ABORTIFHUNG
 * and 2-second limits, so a hung target gives empty or default results instead of a hang. The tray
 * helpers find the target's tray window by class and process id, post the shell's callback message
 * to open its popup menu, then drive that menu by keys; the dialog helpers combine WaitForWindow,
 * Children and WaitUntilHidden so each returns only after the answered window has gone.
 */
#include "testbed/uidriver/UiDriver.h"

#include <oleacc.h>

#include <algorithm>

namespace velm::ui_driver {
namespace {

// Removes every '&', so "Ca&ncel" compares equal to "Cancel"; a literal "&&" loses both
// characters, not just one.
std::wstring WithoutAccelerators(std::wstring s) {
  s.erase(std::remove(s.begin(), s.end(), L'&'), s.end());
  return s;
}

// GetClassNameW cuts names longer than 255 characters; on failure the zeroed buffer yields an
// empty string.
std::wstring ClassOf(HWND hwnd) {
  wchar_t name[256] = {};
  ::GetClassNameW(hwnd, name, 256);
  return name;
}

// Carries the search and its result through EnumWindows' LPARAM; found stays nullptr when no
// window matches.
struct FindRequest {
  std::wstring caption, className;
  bool visibleOnly;
  HWND found = nullptr;
};

// Returning FALSE stops EnumWindows at the first match, so the earliest window in enumeration
// order wins; an empty className skips the class test, while an empty caption matches only windows
// whose text reads empty.
BOOL CALLBACK FindTop(HWND hwnd, LPARAM param) {
  auto* req = reinterpret_cast<FindRequest*>(param);
  if (req->visibleOnly && !::IsWindowVisible(hwnd)) return TRUE;
  // Text returns empty for a window that is hung or fails the length query, so such a window can
  // only match an empty caption.
  if (Text(hwnd) != req->caption) return TRUE;
  if (!req->className.empty() && ClassOf(hwnd) != req->className) return TRUE;
  req->found = hwnd;
  return FALSE;
}

// EnumChildWindows recurses, so every descendant is recorded, not only direct children; each entry
// is a snapshot of text, id, visibility and enabled state at enumeration time.
BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
  auto* list = reinterpret_cast<std::vector<Control>*>(param);
  list->push_back({hwnd, ClassOf(hwnd), Text(hwnd), ::GetDlgCtrlID(hwnd), ::IsWindowVisible(hwnd) != FALSE,
                   ::IsWindowEnabled(hwnd) != FALSE});
  return TRUE;
}

// The layer's tray icon window (ui/TrayIcon) and the message the shell sends it.
constexpr wchar_t kTrayClass[] = L"VelmTrayIcon";
constexpr UINT kTrayCallback = WM_APP + 1;
constexpr wchar_t kMenuClass[] = L"#32768";

// Walks every top-level window of the tray class in order; pid 0 accepts the first one found
// whatever its owner.
HWND TrayWindowOf(DWORD pid) {
  HWND found = nullptr;
  while ((found = ::FindWindowExW(nullptr, found, kTrayClass, nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(found, &owner);
    if (pid == 0 || owner == pid) return found;
  }
  return nullptr;
}

// Skips invisible windows of the menu class and returns the first visible one, or nullptr.
HWND VisibleMenu() {
  HWND menu = nullptr;
  while ((menu = ::FindWindowExW(nullptr, menu, kMenuClass, nullptr)) != nullptr) {
    if (::IsWindowVisible(menu)) return menu;
  }
  return nullptr;
}

// Checks before comparing with the deadline, so a timeout of 0 still looks once; the 64-bit tick
// count does not wrap during a test.
HWND WaitForMenu(DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (HWND menu = VisibleMenu()) return menu;
    if (::GetTickCount64() >= end) return nullptr;
    ::Sleep(20);
  }
}

// The character after the first '&', or L'\0' when there is no '&' or it is the last character;
// "&Online Update..." gives 'O', with its case kept.
wchar_t AcceleratorOf(const std::wstring& caption) {
  const size_t at = caption.find(L'&');
  return at != std::wstring::npos && at + 1 < caption.size() ? caption[at + 1] : L'\0';
}

}  // namespace

namespace {

// Same polling as WaitForMenu, for the tray window of pid (any owner when pid is 0).
HWND WaitForTrayWindow(DWORD pid, DWORD timeoutMs) {
  HWND tray = nullptr;
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (!(tray = TrayWindowOf(pid))) {
    if (::GetTickCount64() >= end) return nullptr;
    ::Sleep(20);
  }
  return tray;
}

}  // namespace

HWND OpenMenuWindow() { return VisibleMenu(); }

// Packs WM_LBUTTONDBLCLK into the low word of lParam, as OpenTrayMenu does for version 4; true
// once posted, without knowing whether the icon reacted.
bool DoubleClickTrayIcon(DWORD pid, DWORD timeoutMs) {
  HWND tray = WaitForTrayWindow(pid, timeoutMs);
  if (!tray) return false;
  ::PostMessageW(tray, kTrayCallback, MAKEWPARAM(200, 200), MAKELPARAM(WM_LBUTTONDBLCLK, 1));
  return true;
}

// Sends position + 1 Down presses and then Enter, so position 0 takes one press to reach the first
// item; a negative position returns false after the menu was found, posting nothing.
bool ChooseMenuItemAt(int position, DWORD timeoutMs) {
  HWND menuWindow = WaitForMenu(timeoutMs);
  if (!menuWindow || position < 0) return false;
  // The first Down selects the first item; separators are stepped over.
  for (int i = 0; i <= position; ++i) ::PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 1);
  ::PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 1);
  return true;
}

// Short-circuit: the item is chosen only once a menu is visible; each step waits with its own
// timeout rather than one shared deadline.
bool ChooseTrayMenuItemAt(DWORD pid, int position, DWORD timeoutMs) {
  return OpenTrayMenu(pid, timeoutMs) && ChooseMenuItemAt(position, timeoutMs);
}

// Tries the version-4 form for at most 2 seconds (less when timeoutMs is smaller), then posts the
// older form and waits the full timeout; with timeoutMs 5000, the menu wait can take up to 2000 +
// 5000 ms after the tray window is found.
bool OpenTrayMenu(DWORD pid, DWORD timeoutMs) {
  HWND tray = WaitForTrayWindow(pid, timeoutMs);
  if (!tray) return false;
  // Version 4 of the icon protocol: the event in the low word, the anchor in wParam.
  ::PostMessageW(tray, kTrayCallback, MAKEWPARAM(200, 200), MAKELPARAM(WM_CONTEXTMENU, 1));
  if (WaitForMenu(std::min<DWORD>(timeoutMs, 2000))) return true;
  // An icon the shell never took in version 4 answers the older right click.
  ::PostMessageW(tray, kTrayCallback, 1, WM_RBUTTONUP);
  return WaitForMenu(timeoutMs) != nullptr;
}

// When MN_GETHMENU yields a handle with items, the caption must equal one item text exactly (with
// its '&'), else the menu is dismissed with Escape and false returned; without a readable handle
// it goes straight to the accelerator. A caption with no '&' returns false with the menu left as
// it was.
bool ChooseMenuItem(const std::wstring& caption, DWORD timeoutMs) {
  HWND menuWindow = WaitForMenu(timeoutMs);
  if (!menuWindow) return false;
  // Where the system lets another process read the menu, the item must be there.
  DWORD_PTR handle = 0;
  ::SendMessageTimeoutW(menuWindow, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 2000, &handle);
  if (const auto menu = reinterpret_cast<HMENU>(handle); menu && ::GetMenuItemCount(menu) > 0) {
    bool present = false;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
      wchar_t text[256] = {};
      ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
      // Item texts are read into 256-character buffers, so a longer item text is cut and cannot
      // equal the caption.
      present = present || text == caption;
    }
    if (!present) {
      ::PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 1);
      return false;
    }
  }
  // Selection is by the typed accelerator character; true means it was posted, not that the menu
  // acted on it.
  const wchar_t key = AcceleratorOf(caption);
  if (!key) return false;
  ::PostMessageW(menuWindow, WM_CHAR, key, 1);
  return true;
}

bool ChooseTrayMenuItem(DWORD pid, const std::wstring& caption, DWORD timeoutMs) {
  return OpenTrayMenu(pid, timeoutMs) && ChooseMenuItem(caption, timeoutMs);
}

// Asks for the length first and sizes the buffer one larger for the terminator; the result is
// trimmed to what WM_GETTEXT reported copied, capped at the earlier length. A failed or timed-out
// length query returns empty; a failed second send leaves copied 0, so empty too.
std::wstring Text(HWND hwnd) {
  // WM_GETTEXT with a time limit, so a hung window cannot hang the test.
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 2000, &copied);
  text.resize(std::min<size_t>(copied, length));
  return text;
}

namespace {
// Filter and accumulator for CollectTopWindow, passed through EnumWindows' LPARAM.
struct TopWindowQuery {
  DWORD pid;
  bool visibleOnly;
  std::vector<HWND> found;
};

// A named callback: the 32-bit compiler turns no lambda into a stdcall pointer.
BOOL CALLBACK CollectTopWindow(HWND hwnd, LPARAM param) {
  auto& q = *reinterpret_cast<TopWindowQuery*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(hwnd, &owner);
  if (owner == q.pid && (!q.visibleOnly || ::IsWindowVisible(hwnd))) q.found.push_back(hwnd);
  return TRUE;
}
}  // namespace

// Windows come in EnumWindows order; a pid with no top-level windows gives an empty list.
std::vector<HWND> TopWindows(DWORD pid, bool visibleOnly) {
  TopWindowQuery query{pid, visibleOnly, {}};
  ::EnumWindows(CollectTopWindow, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

// Reads titles with GetWindowTextW into 256 characters, so a longer caption never matches; the
// first match in TopWindows order wins.
HWND FindProcessWindow(DWORD pid, const std::wstring& caption, const std::wstring& className, bool visibleOnly) {
  for (HWND hwnd : TopWindows(pid, visibleOnly)) {
    wchar_t text[256] = {};
    ::GetWindowTextW(hwnd, text, 256);
    if (caption == text && (className.empty() || ClassOf(hwnd) == className)) return hwnd;
  }
  return nullptr;
}

// Searches windows of every process, unlike FindProcessWindow; the first match in enumeration
// order is returned.
HWND FindTopWindow(const std::wstring& caption, const std::wstring& className, bool visibleOnly) {
  FindRequest req{caption, className, visibleOnly};
  ::EnumWindows(FindTop, reinterpret_cast<LPARAM>(&req));
  return req.found;
}

// Polls FindTopWindow every 20 ms; visible defaults to true, so a hidden window with this caption
// is not returned.
HWND WaitForWindow(const std::wstring& caption, DWORD timeoutMs, bool visible,
                   const std::wstring& className) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (HWND h = FindTopWindow(caption, className, visible)) return h;
    if (::GetTickCount64() >= end) return nullptr;
    ::Sleep(20);
  }
}

// A destroyed window counts as hidden: true at once when it is already gone or hidden, false only
// when it stays visible past the deadline.
bool WaitUntilHidden(HWND window, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (::IsWindow(window) && ::IsWindowVisible(window)) {
    if (::GetTickCount64() >= end) return false;
    ::Sleep(20);
  }
  return true;
}

std::vector<Control> Children(HWND window) {
  std::vector<Control> list;
  ::EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&list));
  return list;
}

// Both sides lose their '&', so "&Yes" and "Yes" find the same button; the first match among all
// descendants wins.
HWND FindChildByText(HWND window, const std::wstring& text) {
  const std::wstring wanted = WithoutAccelerators(text);
  for (const auto& c : Children(window))
    if (WithoutAccelerators(c.text) == wanted) return c.hwnd;
  return nullptr;
}

bool IsVisible(HWND hwnd) { return ::IsWindowVisible(hwnd) != FALSE; }

// A failed or timed-out send leaves state 0, which reads as unchecked; BST_INDETERMINATE also
// reads as unchecked.
bool IsChecked(HWND checkBox) {
  DWORD_PTR state = 0;
  ::SendMessageTimeoutW(checkBox, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state);
  return state == BST_CHECKED;
}

void Click(HWND button) {
  // Posted, so a click that opens a modal box does not block the driver.
  ::PostMessageW(button, BM_CLICK, 0, 0);
}

void PressKey(HWND window, UINT vk) {
  // To the window with the focus inside `window`'s thread, through its message loop.
  HWND target = window;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // Falls back to `window` itself when GetGUIThreadInfo fails or the thread has no focus. The
  // key-up lParam 0xC0000001 is repeat count 1 with the previous-state and transition bits set, as
  // a real release carries.
  if (::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus)
    target = info.hwndFocus;
  ::PostMessageW(target, WM_KEYDOWN, vk, 1);
  ::PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
}

namespace {

// Client coordinates of the centre; an empty client area gives (0, 0).
POINT CenterOf(HWND window) {
  RECT r{};
  ::GetClientRect(window, &r);
  return {r.right / 2, r.bottom / 2};
}

}  // namespace

// Moves the real cursor to the centre in screen coordinates, then posts WM_MOUSEMOVE with the same
// point in client coordinates, so the cursor position and the window's own mouse handling agree.
void MoveMouseOver(HWND window) {
  POINT p = CenterOf(window);
  ::ClientToScreen(window, &p);
  ::SetCursorPos(p.x, p.y);
  // Recomputed because p was converted to screen coordinates in place.
  const POINT c = CenterOf(window);
  ::PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
}

// Uses the root ancestor's rectangle so the cursor lands outside the whole top-level window, not
// merely outside a child; WM_MOUSELEAVE still goes to `window` itself.
void MoveMouseAway(HWND window) {
  RECT r{};
  ::GetWindowRect(::GetAncestor(window, GA_ROOT), &r);
  // Beyond the window's lower right corner, on the desktop.
  ::SetCursorPos(r.right + 20, r.bottom + 20);
  ::PostMessageW(window, WM_MOUSELEAVE, 0, 0);
}

// Button down then up at the centre, after MoveMouseOver; both are posted, so this returns before
// the window handles the click.
void ClickAt(HWND window) {
  MoveMouseOver(window);
  const POINT c = CenterOf(window);
  ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  ::PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
}

// Every path that found the dialog tries to close it. An empty path cancels and reports whether it
// went; no edit found cancels and returns false; otherwise the name is set and OK posted, and a
// dialog still visible after timeoutMs is cancelled with false returned. After the dialog appears,
// the waits can thus total twice timeoutMs.
bool AnswerOpenDialog(const std::wstring& title, const std::wstring& path, DWORD timeoutMs) {
  HWND dialog = WaitForWindow(title, timeoutMs, true, L"#32770");
  if (!dialog) return false;
  if (path.empty()) {
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return WaitUntilHidden(dialog, timeoutMs);
  }
  // The file name box: edt1 in older dialogs, the edit of the name combo
  // (cmb13) in newer ones; else the first visible edit.
  HWND name = nullptr;
  // A recognised name box wins and ends the loop; until one is seen, the first visible edit is
  // kept, so a later plain edit never replaces an earlier one.
  for (const auto& c : Children(dialog)) {
    if (_wcsicmp(c.className.c_str(), L"Edit") != 0 || !c.visible) continue;
    const bool nameBox = c.id == 0x480 || ::GetDlgCtrlID(::GetParent(c.hwnd)) == 0x47c;
    if (nameBox || !name) name = c.hwnd;
    if (nameBox) break;
  }
  if (!name) {
    // Never leave a modal dialog behind for the caller to hang on.
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    WaitUntilHidden(dialog, timeoutMs);
    return false;
  }
  ::SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
  if (WaitUntilHidden(dialog, timeoutMs)) return true;
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // refused the name: not left open
  WaitUntilHidden(dialog, timeoutMs);
  return false;
}

// The box's text is its longest Static child, read before the click; when no button matches, the
// text is still returned and the box left showing.
std::wstring AnswerMessageBox(const std::wstring& title, const std::wstring& buttonText, DWORD timeoutMs) {
  HWND box = WaitForWindow(title, timeoutMs, true, L"#32770");
  if (!box) return {};
  std::wstring text;
  for (const auto& c : Children(box))
    if (c.className == L"Static" && c.text.size() > text.size()) text = c.text;
  if (HWND button = FindChildByText(box, buttonText)) {
    Click(button);
    // The click is posted: wait for the box to go, so the caller's next look for a box
    // (or for none) does not find this one on its way out.
    WaitUntilHidden(box, timeoutMs);
  }
  return text;
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// Every down and up event goes in one SendInput call, downs in order then ups in reverse, so
// {VK_SHIFT, VK_TAB} yields Shift down, Tab down, Tab up, Shift up.
void TypeKeys(HWND window, std::initializer_list<UINT> keys) {
  ::SetForegroundWindow(window);
  std::vector<INPUT> inputs;
  for (UINT vk : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = static_cast<WORD>(vk);
    inputs.push_back(in);
  }
  for (auto it = keys.end(); it != keys.begin();) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = static_cast<WORD>(*--it);
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// After each press, polls the focus every 10 ms for up to 2 seconds; stops when it does not move,
// is lost, or reaches any window already recorded. Example: focus on A, tabs reach B, C, then A
// again: the walk is {A, B, C} after three presses. Backward uses TypeKeys because PressKey posts
// one key without modifiers.
std::vector<HWND> TabWalk(HWND window, bool backward, size_t limit) {
  std::vector<HWND> walk;
  HWND start = FocusOf(window);
  if (!start) return walk;
  walk.push_back(start);
  HWND current = start;
  for (size_t i = 0; i < limit; ++i) {
    if (backward) {
      TypeKeys(window, {VK_SHIFT, VK_TAB});
    } else {
      PressKey(window, VK_TAB);
    }
    HWND next = current;
    for (int waited = 0; waited < 2000 && next == current; waited += 10) {
      ::Sleep(10);
      next = FocusOf(window);
    }
    if (next == current || !next || std::find(walk.begin(), walk.end(), next) != walk.end()) break;
    walk.push_back(next);
    current = next;
  }
  return walk;
}

AccessibleInfo ReadAccessible(HWND hwnd) {
  // A static local, so COM is initialised once per process, on the first thread that calls here;
  // the result is kept only so the call runs once.
  static const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)com;
  AccessibleInfo info;
  IAccessible* acc = nullptr;
  // __uuidof: MinGW's import library has no IID_IAccessible to take the address of.
  if (FAILED(::AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&acc))) ||
      !acc)
    return info;
  // found means an object was obtained; fields the object does not report stay empty or 0.
  info.found = true;
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  // Copies the BSTR by its length and frees it; a null BSTR gives an empty string.
  const auto text = [](BSTR b) {
    std::wstring t = b ? std::wstring(b, ::SysStringLen(b)) : std::wstring();
    ::SysFreeString(b);
    return t;
  };
  BSTR b = nullptr;
  if (SUCCEEDED(acc->get_accName(self, &b))) info.name = text(b);
  b = nullptr;
  if (SUCCEEDED(acc->get_accDescription(self, &b))) info.description = text(b);
  b = nullptr;
  if (SUCCEEDED(acc->get_accValue(self, &b))) info.value = text(b);
  VARIANT v{};
  // Role and state are taken only when the VARIANT is VT_I4; VariantClear frees whatever was
  // returned before v is reused.
  if (SUCCEEDED(acc->get_accRole(self, &v)) && v.vt == VT_I4) info.role = v.lVal;
  ::VariantClear(&v);
  if (SUCCEEDED(acc->get_accState(self, &v)) && v.vt == VT_I4) info.state = v.lVal;
  ::VariantClear(&v);
  // The one reference taken above is released after every read.
  acc->Release();
  return info;
}

}  // namespace velm::ui_driver
