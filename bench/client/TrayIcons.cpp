#include "bench/client/TrayIcons.h"

#include <shellapi.h>

#include "shared/WinHandle.h"

namespace velm::bench {
namespace {

constexpr wchar_t kStandaloneTray[] = L"__winex11_standalone_tray";
constexpr wchar_t kTrayIcon[] = L"__winex11_tray_icon";
constexpr wchar_t kAnchorClass[] = L"VelmBenchTrayAnchor";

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

TrayAnchor::TrayAnchor() {
  const UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  thread_ = std::thread([this, event = ready.get()] { Run(event); });
  ::WaitForSingleObject(ready.get(), INFINITE);
}

TrayAnchor::~TrayAnchor() {
  if (threadId_) ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

// The icon's window lives on a thread of its own that runs its messages, so
// the shell (and any broadcast) always gets an answer from it.
void TrayAnchor::Run(HANDLE ready) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kAnchorClass;
  ::RegisterClassExW(&wc);
  HWND window = ::CreateWindowExW(0, kAnchorClass, L"Velm bench tray anchor", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, wc.hInstance, nullptr);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  wcscpy_s(data.szTip, L"Velmora benchmark");
  added_ = window && ::Shell_NotifyIconW(NIM_ADD, &data);
  MSG msg;
  ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread has a queue before anyone posts to it
  threadId_ = ::GetCurrentThreadId();
  ::SetEvent(ready);
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  if (added_) ::Shell_NotifyIconW(NIM_DELETE, &data);
  if (window) ::DestroyWindow(window);
}

}  // namespace velm::bench
