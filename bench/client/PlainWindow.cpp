// The yardstick for "request -> alert visible" and "click -> answer at the
// service": the least a Win32 program does to show a window when a block
// arrives on a pipe and to answer with one block when a button is clicked.
//
//   velm_bench_plain_window.exe PIPE_NAME [/identity]
//
// Connects to PIPE_NAME and reads 4096-byte blocks on its main thread
// (overlapped, waited for together with window messages). Each block creates
// and shows a plain window with a "Continue" button; a click writes one
// 4096-byte block ("ALLOW_IT", zero-padded) and closes the window. Ends when
// the pipe breaks.
//
// With /identity it also does what any alert about a program must: it reads
// the program named by the block's third field as the client does (the
// description and publisher from its version block, its icon from the shell),
// on the main thread, and shows them in the window. That is the floor of the
// client's own work, where the plain window is the floor of the road alone.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "client/alerts/ExeExtendedInfo.h"
#include "client/core/MessageFraming.h"
#include "shared/Utf16Text.h"
#include "shared/WinHandle.h"
#include "ui/Handles.h"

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

// What the window shows about the requested program in /identity mode.
struct Identity {
  velm::TFileInfo info;
  velm::ui::UniqueIcon icon;
};

// The program's path is the block's third field (word, action code, path).
Identity ReadIdentity(std::span<const std::byte> block, DWORD count) {
  std::vector<std::u16string> fields;
  velm::SplitMessage(velm::BlockText(block, count), fields);
  Identity identity;
  if (fields.size() < 3) return identity;
  const std::wstring path = velm::AsWide(fields[2]);
  velm::GetExeFileInfo(path, identity.info);
  SHFILEINFOW shell{};
  if (::SHGetFileInfoW(path.c_str(), 0, &shell, sizeof shell, SHGFI_ICON)) identity.icon.reset(shell.hIcon);
  return identity;
}

HWND Child(HWND parent, HINSTANCE instance, const wchar_t* className, const std::wstring& text, DWORD style,
           RECT r, int id = 0) {
  return ::CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right,
                           r.bottom, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                           nullptr);
}

// identity is null in plain mode; its icon must outlive the window.
void ShowPlainWindow(HINSTANCE instance, Link& link, const Identity* identity) {
  HWND hwnd = ::CreateWindowExW(WS_EX_TOPMOST, kClassName, kCaption, WS_OVERLAPPED | WS_CAPTION,
                                CW_USEDEFAULT, CW_USEDEFAULT, 455, 294, nullptr, nullptr, instance, &link);
  if (!hwnd) return;
  if (identity) {
    HWND image = Child(hwnd, instance, L"STATIC", L"", SS_ICON, {16, 16, 32, 32});
    if (identity->icon) ::SendMessageW(image, STM_SETICON, reinterpret_cast<WPARAM>(identity->icon.get()), 0);
    Child(hwnd, instance, L"STATIC", identity->info.Description, SS_LEFT, {64, 16, 360, 20});
    Child(hwnd, instance, L"STATIC", identity->info.CompanyName, SS_LEFT, {64, 40, 360, 20});
  }
  HWND button =
      Child(hwnd, instance, L"BUTTON", L"Continue", BS_DEFPUSHBUTTON, {283, 220, 75, 25}, kContinueId);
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
    if (::MsgWaitForMultipleObjectsEx(1, &readDone, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
        WAIT_OBJECT_0)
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
  constexpr std::wstring_view kIdentityFlag = L" /identity";
  const bool withIdentity = name.ends_with(kIdentityFlag);
  if (withIdentity) name.resize(name.size() - kIdentityFlag.size());
  if (name.size() >= 2 && name.front() == L'"' && name.back() == L'"') name = name.substr(1, name.size() - 2);
  if (name.empty()) return 2;
  // The shell's icon call wants COM on the calling thread; made once, as a
  // program that reads on its main thread would.
  if (withIdentity) ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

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
  std::array<std::byte, kBlockBytes> buffer{};
  Identity identity;  // of the request shown now
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = readDone.get();
    ::ResetEvent(readDone.get());
    if (!::ReadFile(link.pipe.get(), buffer.data(), kBlockBytes, nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
      return 0;
    PumpUntil(readDone.get());
    DWORD count = 0;
    if (!::GetOverlappedResult(link.pipe.get(), &overlapped, &count, FALSE) &&
        ::GetLastError() != ERROR_MORE_DATA)
      return 0;  // the pipe broke: the run is over
    if (withIdentity) identity = ReadIdentity(buffer, count);
    ShowPlainWindow(instance, link, withIdentity ? &identity : nullptr);
  }
}
