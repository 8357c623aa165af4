/*
 * Ties each HWND to its Window object through GWLP_USERDATA and routes messages into the virtual
 * HandleMessage. Windows of our own classes are bound at WM_NCCREATE through the creation
 * parameter; windows of system classes are subclassed after creation, with the old procedure kept
 * for DefaultProc. Dispatch detaches the object at WM_NCDESTROY and restores any saved procedure.
 * Exceptions from handlers go to the error report and the message returns 0.
 */
#include "ui/Window.h"

#include <commctrl.h>

#include <mutex>
#include <string>

#include "shared/Logger.h"
#include "ui/Application.h"
#include "ui/ErrorReport.h"

namespace velm::ui {
namespace {

HINSTANCE ModuleInstance() { return ::GetModuleHandleW(nullptr); }

void RegisterOwnClass(const wchar_t* className, UINT classStyle, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  // A class already registered is reused as it is, keeping its first procedure and style.
  if (::GetClassInfoExW(ModuleInstance(), className, &wc)) return;
  wc.style = classStyle;
  wc.lpfnWndProc = proc;
  wc.hInstance = ModuleInstance();
  wc.hCursor = SystemCursor(IDC_ARROW);
  wc.lpszClassName = className;
  // A registration that loses a race with another registration is not an error.
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw Error(L"Cannot register window class " + std::wstring(className));
  }
}

// The common controls are set up with the first control of any form, not at
// program start: the hidden windows and the tray icon need none of them.
void EnsureCommonControls() {
  // call_once makes the setup run a single time even with several threads creating windows.
  static std::once_flag once;
  std::call_once(once, [] {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    if (!::InitCommonControlsEx(&controls)) LogMessage(L"InitCommonControlsEx failed", L"Window.Create");
  });
}

[[noreturn]] void ThrowCreateFailed(const wchar_t* className) {
  // The error code is read first, before logging can overwrite it.
  const auto code = static_cast<int32_t>(::GetLastError());
  LogMessage(ErrorText(code), L"Window.Create");
  throw Error(L"Cannot create a window of class " + std::wstring(className));
}

}  // namespace

HCURSOR SystemCursor(const wchar_t* id) { return ::LoadCursorW(nullptr, id); }

Window::~Window() { DestroyHandle(); }

Window* Window::FromHandle(HWND hwnd) noexcept {
  if (!hwnd) return nullptr;
  // GWLP_USERDATA of a foreign window can hold anything, so it is only read as a Window when the
  // procedure is one of ours.
  const auto proc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  if (proc != &Window::OwnClassProc && proc != &Window::SystemClassProc) return nullptr;
  return reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Window::CreateOwn(const wchar_t* className, UINT classStyle, const CreateArgs& args) {
  RegisterOwnClass(className, classStyle, &Window::OwnClassProc);
  const std::wstring text(args.text);
  // Child windows carry their control id in the menu slot; top-level windows get no menu.
  const HMENU menuOrId =
      (args.style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)) : nullptr;
  // OwnClassProc attaches this object at WM_NCCREATE, before any other message.
  if (!::CreateWindowExW(args.exStyle, className, text.c_str(), args.style, args.x, args.y, args.width,
                         args.height, args.parent, menuOrId, ModuleInstance(), this)) {
    ThrowCreateFailed(className);
  }
}

void Window::CreateSystem(const wchar_t* className, const CreateArgs& args) {
  EnsureCommonControls();
  const std::wstring text(args.text);
  const HMENU menuOrId =
      (args.style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)) : nullptr;
  HWND hwnd = ::CreateWindowExW(args.exStyle, className, text.c_str(), args.style, args.x, args.y, args.width,
                                args.height, args.parent, menuOrId, ModuleInstance(), nullptr);
  if (!hwnd) ThrowCreateFailed(className);
  // Messages sent during CreateWindowExW reach the system procedure alone; this object sees them
  // only from the subclassing below.
  hwnd_ = hwnd;
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The returned previous procedure is what DefaultProc and WM_NCDESTROY hand messages back to.
  systemProc_ = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::SystemClassProc)));
}

std::wstring Window::Text() const {
  // One extra slot leaves room for the terminating null; the string is then cut to the count
  // actually copied.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void Window::SetText(std::wstring_view text) {
  const std::wstring copy(text);
  ::SetWindowTextW(hwnd_, copy.c_str());
}

void Window::DestroyHandle() noexcept {
  // WM_NCDESTROY clears hwnd_; a window already destroyed with its parent is left alone.
  if (hwnd_) ::DestroyWindow(hwnd_);
  // Cleared even when DestroyWindow already cleared it or did not run, so a second call does
  // nothing.
  hwnd_ = nullptr;
}

std::optional<AccessibleFacts> Window::Accessible() const {
  // Without a description there is nothing to override, so the system's own object answers.
  if (!accessibleDescription_) return std::nullopt;
  AccessibleFacts facts;
  facts.description = accessibleDescription_;
  return facts;
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefaultProc(message, wParam, lParam);
}

LRESULT Window::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Subclassed system windows go back to their class's procedure, our own classes to
  // DefWindowProc.
  if (systemProc_) return ::CallWindowProcW(systemProc_, hwnd_, message, wParam, lParam);
  return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK Window::OwnClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Messages arriving before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet and get
  // default handling.
  if (auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
    return self->Dispatch(message, wParam, lParam);
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Window::SystemClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // This procedure is installed only after GWLP_USERDATA was set, and Dispatch restores the old
  // procedure at WM_NCDESTROY.
  return self->Dispatch(message, wParam, lParam);
}

LRESULT Window::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message == WM_NCDESTROY) {
    // The last message: detach, so the object never touches a dead handle.
    const HWND hwnd = hwnd_;
    // The saved procedure is restored before it is called, so WM_NCDESTROY reaches the system
    // class's own cleanup.
    const WNDPROC systemProc = systemProc_;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    systemProc_ = nullptr;
    if (systemProc) {
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc));
      return ::CallWindowProcW(systemProc, hwnd, message, wParam, lParam);
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
  try {
    // AnswerGetObject may decline, in which case the message continues to HandleMessage.
    if (message == WM_GETOBJECT && Accessible()) {
      if (const auto answer = AnswerGetObject(hwnd_, wParam, lParam)) return *answer;
    }
    return HandleMessage(message, wParam, lParam);
  } catch (...) {
    // The window may be gone once the report's box has run its own loop: do not touch `this`.
    ReportException(std::current_exception());
    // A message whose handler threw is answered with 0.
    return 0;
  }
}

}  // namespace velm::ui
