// A minimal tray program in plain Win32 for benchmark comparisons.
//
//   velm_bench_tray.exe [/event:NAME] [/exit]
//
// Adds its icon (version 4 protocol) and then sets the named event NAME, so a
// benchmark can time start -> icon registered. With /exit it removes the icon
// and ends right away; otherwise it runs until closed (WM_CLOSE) or ended.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>

namespace {

constexpr UINT kCallback = WM_APP + 1;
constexpr UINT kIconId = 1;

LRESULT CALLBACK BenchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

std::wstring Argument(std::wstring_view commandLine, std::wstring_view prefix) {
  const auto at = commandLine.find(prefix);
  if (at == std::wstring_view::npos) return {};
  const auto start = at + prefix.size();
  const auto end = commandLine.find(L' ', start);
  return std::wstring(commandLine.substr(start, end == std::wstring_view::npos ? end : end - start));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  const std::wstring_view args = commandLine ? commandLine : L"";
  const std::wstring eventName = Argument(args, L"/event:");
  const bool exitAfterAdd = args.find(L"/exit") != std::wstring_view::npos;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = BenchProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"VelmBenchTray";
  if (!::RegisterClassExW(&wc)) return 1;
  HWND hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"Velmora tray bench", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, instance, nullptr);
  if (!hwnd) return 2;

  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = hwnd;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kCallback;
  data.hIcon =
      static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                      ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  wcscpy_s(data.szTip, L"Velmora");
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) return 3;
  data.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &data);

  if (!eventName.empty()) {
    if (HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str())) {
      ::SetEvent(event);
      ::CloseHandle(event);
    }
  }
  if (!exitAfterAdd) {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  if (data.hIcon) ::DestroyIcon(data.hIcon);
  ::DestroyWindow(hwnd);
  return 0;
}
