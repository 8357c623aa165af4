// The yardstick for "request -> alert visible" and "click -> answer at the
// service": the least a Win32 program does to show a window when a block
// arrives on a pipe and to answer with one block when a button is clicked.
//
//   velm_bench_plain_window.exe PIPE_NAME
//
// Connects to PIPE_NAME and reads 4096-byte blocks on its main thread
// (overlapped, waited for together with window messages). Each block creates
// and shows a plain window with a "Continue" button; a click writes one
// 4096-byte block ("ALLOW_IT", zero-padded) and closes the window. Ends when
// the pipe breaks.
#include <windows.h>

#include <array>
#include <cstring>
#include <string>

#include "shared/WinHandle.h"

namespace {

constexpr wchar_t kClassName[] = L"VelmBenchPlainWindow";
constexpr wchar_t kCaption[] = L"Velm bench plain window";
constexpr int kContinueId = 1;
constexpr DWORD kBlockBytes = 4096;

// The pipe and the event its writes complete on, made once.
struct Link {
  velm::UniqueHandle pipe;
  velm::UniqueHandle written{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// One overlapped write of a whole block, waited for: the pipe is overlapped.
void WriteAnswer(const Link& link) {
  std::array<char, kBlockBytes> block{};
  std::memcpy(block.data(), L"ALLOW_IT", sizeof L"ALLOW_IT");
  OVERLAPPED overlapped{};
  overlapped.hEvent = link.written.get();
  DWORD count = 0;
  if (::WriteFile(link.pipe.get(), block.data(), kBlockBytes, nullptr, &overlapped) ||
      ::GetLastError() == ERROR_IO_PENDING)
    ::GetOverlappedResult(link.pipe.get(), &overlapped, &count, TRUE);
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      // The link to answer on comes with the window.
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kContinueId && HIWORD(wParam) == BN_CLICKED) {
        WriteAnswer(*reinterpret_cast<const Link*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
        ::ShowWindow(hwnd, SW_HIDE);
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);  // not inside the button's own click
      }
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void ShowPlainWindow(HINSTANCE instance, Link& link) {
  HWND hwnd = ::CreateWindowExW(WS_EX_TOPMOST, kClassName, kCaption, WS_OVERLAPPED | WS_CAPTION, CW_USEDEFAULT,
                                CW_USEDEFAULT, 455, 294, nullptr, nullptr, instance, &link);
  if (!hwnd) return;
  HWND button = ::CreateWindowExW(0, L"BUTTON", L"Continue", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 283, 220,
                                  75, 25, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kContinueId)),
                                  instance, nullptr);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  ::SetForegroundWindow(hwnd);
  ::SetFocus(button);  // as a dialog focuses its default button
}

velm::UniqueHandle Connect(const std::wstring& name) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    velm::UniqueHandle pipe(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe) return pipe;
    ::Sleep(10);
  }
  return {};
}

// Runs the window messages until the read has finished.
void PumpUntil(HANDLE readDone) {
  for (;;) {
    if (::MsgWaitForMultipleObjectsEx(1, &readDone, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0)
      return;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  std::wstring name = commandLine ? commandLine : L"";
  if (name.size() >= 2 && name.front() == L'"' && name.back() == L'"') name = name.substr(1, name.size() - 2);
  if (name.empty()) return 2;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PlainProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  if (!::RegisterClassExW(&wc)) return 1;

  Link link{Connect(name)};
  if (!link.pipe) return 3;
  const velm::UniqueHandle readDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::array<char, kBlockBytes> buffer{};
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = readDone.get();
    ::ResetEvent(readDone.get());
    if (!::ReadFile(link.pipe.get(), buffer.data(), kBlockBytes, nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
      return 0;
    PumpUntil(readDone.get());
    DWORD count = 0;
    if (!::GetOverlappedResult(link.pipe.get(), &overlapped, &count, FALSE) && ::GetLastError() != ERROR_MORE_DATA)
      return 0;  // the pipe broke: the run is over
    ShowPlainWindow(instance, link);
  }
}
