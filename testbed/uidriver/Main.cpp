// uidriver: the UI driver for scripts.
//   uidriver wait CAPTION [MS]          waits for a visible window, prints its controls
//   uidriver controls CAPTION           class, id, visible, enabled and text of each control
//   uidriver click CAPTION TEXT         clicks the control with that text
//   uidriver key CAPTION enter|escape|tab
//   uidriver answer TITLE BUTTON [MS]   answers a message box; prints its text
//   uidriver hidden CAPTION [MS]        waits until the window is hidden
//   uidriver close CAPTION              asks the (possibly hidden) window to close
//   uidriver tray PID|EXE ITEM          opens a program's tray menu (by process id or the
//                                       file name of its executable) and chooses the item
//                                       by its caption, or by its position as "#N"
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shared/WinHandle.h"
#include "testbed/uidriver/UiDriver.h"

namespace {

using namespace velm::ui_driver;

void Print(const std::wstring& s) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
  std::printf("%s\n", out.c_str());
}

// The first running process whose executable has this file name (any case).
DWORD ProcessByName(const std::wstring& exe) {
  const velm::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more && !found;
       more = ::Process32NextW(snapshot.get(), &entry))
    if (::lstrcmpiW(entry.szExeFile, exe.c_str()) == 0) found = entry.th32ProcessID;
  return found;
}

void PrintControls(HWND w) {
  for (const auto& c : Children(w))
    Print(c.className + L"\t" + std::to_wstring(c.id) + L"\t" + (c.visible ? L"visible" : L"hidden") + L"\t" +
          (c.enabled ? L"enabled" : L"disabled") + L"\t" + c.text);
}

int Fail(const char* what) {
  std::fprintf(stderr, "uidriver: %s\n", what);
  return 1;
}

int Run(const std::vector<std::wstring>& a) {
  const std::wstring cmd = a.size() > 1 ? a[1] : L"";
  const DWORD ms =
      a.size() > 3 && cmd != L"click" && cmd != L"key" && cmd != L"tray" ? std::stoul(a.back()) : 10000;
  if ((cmd == L"wait" || cmd == L"controls") && a.size() >= 3) {
    HWND w = WaitForWindow(a[2], cmd == L"wait" ? (a.size() > 3 ? std::stoul(a[3]) : 10000) : 0);
    if (!w) return Fail("no such window");
    PrintControls(w);
    return 0;
  }
  if (cmd == L"click" && a.size() == 4) {
    HWND w = FindTopWindow(a[2], {}, true);
    HWND c = w ? FindChildByText(w, a[3]) : nullptr;
    if (!c) return Fail("no such control");
    Click(c);
    return 0;
  }
  if (cmd == L"key" && a.size() == 4) {
    HWND w = FindTopWindow(a[2], {}, true);
    if (!w) return Fail("no such window");
    const UINT vk = a[3] == L"enter" ? VK_RETURN : a[3] == L"escape" ? VK_ESCAPE : VK_TAB;
    PressKey(w, vk);
    return 0;
  }
  if (cmd == L"answer" && a.size() >= 4) {
    const std::wstring text = AnswerMessageBox(a[2], a[3], a.size() > 4 ? ms : 10000);
    if (text.empty()) return Fail("no message box");
    Print(text);
    return 0;
  }
  if (cmd == L"hidden" && a.size() >= 3) {
    HWND w = FindTopWindow(a[2]);
    return !w || WaitUntilHidden(w, a.size() > 3 ? ms : 10000) ? 0 : Fail("still visible");
  }
  if (cmd == L"close" && a.size() == 3) {
    HWND w = FindTopWindow(a[2]);
    if (!w) return Fail("no such window");
    ::PostMessageW(w, WM_CLOSE, 0, 0);
    return 0;
  }
  if (cmd == L"tray" && a.size() == 4) {
    const bool byId = a[2].find_first_not_of(L"0123456789") == std::wstring::npos;
    const DWORD pid = byId ? std::stoul(a[2]) : ProcessByName(a[2]);
    if (!pid) return Fail("no such process");
    // "#N": the item at position N, for captions that share an accelerator letter.
    const bool byPosition = a[3].size() > 1 && a[3][0] == L'#';
    const bool chosen = byPosition ? ChooseTrayMenuItemAt(pid, std::stoi(a[3].substr(1)), 10000)
                                   : ChooseTrayMenuItem(pid, a[3], 10000);
    return chosen ? 0 : Fail("no such menu item");
  }
  return Fail("usage: wait|controls|click|key|answer|hidden|close|tray ...");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    return Run(std::vector<std::wstring>(argv, argv + argc));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
