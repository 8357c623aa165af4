#include "MainThreadInvoker.h"

#include <windows.h>

#include <exception>
#include <stdexcept>

namespace velm {

namespace {

constexpr wchar_t kWindowClass[] = L"VelmoraMainThreadInvoker";

struct RunRequest {
  const std::function<void()>* fn;
  std::exception_ptr error;
};

UINT RunMessage() {
  static const UINT message = ::RegisterWindowMessageW(L"Velmora.RunOnMainThread");
  return message;
}

// Stateless: everything a request needs travels in its lParam, so the window
// never refers to the invoker object.
LRESULT CALLBACK InvokerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == RunMessage() && message != 0) {
    auto* request = reinterpret_cast<RunRequest*>(lParam);
    try {
      (*request->fn)();
    } catch (...) {
      request->error = std::current_exception();
    }
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void RegisterInvokerClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = InvokerWindowProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  // A second registration fails with "class already exists", which is fine.
  ::RegisterClassExW(&wc);
}

class TMessageWindowInvoker final : public IMainThreadInvoker {
 public:
  TMessageWindowInvoker() {
    RegisterInvokerClass();
    window_ = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
    if (!window_ || RunMessage() == 0)
      throw std::runtime_error("cannot create the main thread's invoker window");
    ownerThread_ = ::GetCurrentThreadId();
  }

  ~TMessageWindowInvoker() override {
    // Only the owning thread may destroy the window; elsewhere it is asked to.
    if (::GetCurrentThreadId() == ownerThread_)
      ::DestroyWindow(window_);
    else
      ::PostMessageW(window_, WM_CLOSE, 0, 0);
  }

  void RunOnMainThread(const std::function<void()>& fn) override {
    RunRequest request{&fn, nullptr};
    ::SendMessageW(window_, RunMessage(), 0, reinterpret_cast<LPARAM>(&request));
    if (request.error) std::rethrow_exception(request.error);
  }

 private:
  HWND window_ = nullptr;
  DWORD ownerThread_ = 0;
};

}  // namespace

std::shared_ptr<IMainThreadInvoker> MakeMessageWindowInvoker() {
  return std::make_shared<TMessageWindowInvoker>();
}

}  // namespace velm
