#include "ui/Application.h"

#include <bcrypt.h>

#include <map>
#include <mutex>

#include "shared/Logger.h"
#include "ui/AppIcon.h"
#include "ui/ErrorReport.h"
#include "ui/Form.h"
#include "ui/Geometry.h"
#include "ui/Window.h"

namespace velm::ui {
namespace {

// Claimed first, so there is one application at a time; `current` is
// published only once its windows exist, so a worker never finds it half made.
std::atomic<bool> claimed{false};
std::atomic<Application*> current{nullptr};
// Workers inside a hand-over or a post, counted under the lock with which they
// read `current`: the application goes only once none is left.
std::mutex handOverLock;
int handOversInside = 0;

constexpr UINT kActivateOwned = WM_APP + 1;
constexpr LRESULT kCallRan = 1;
constexpr LRESULT kCallFailed = 2;

Bounds PrimaryWorkArea() {
  RECT area{};
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    area = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

}  // namespace

// The window behind the taskbar entry. It has no size, so showing it adds the
// entry and nothing else; activating it passes the activation to the form the
// user last worked in.
class Application::TaskbarWindow : public Window {
 public:
  TaskbarWindow(Application& app, const std::wstring& title) : app_(app) {
    const Point centre = CenterIn(PrimaryWorkArea(), 0, 0);
    CreateOwn(L"VelmApplication", 0,
              {.text = title,
               .style = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
               .x = centre.x,
               .y = centre.y,
               .width = 0,
               .height = 0});
  }

  // The entry's icons, given the first time it shows: a client that never
  // asks the user anything needs none, and start-up does not wait for them.
  void ShowEntry() {
    if (!bigIcon_ && !smallIcon_) {
      bigIcon_ = LoadAppIcon(::GetSystemMetrics(SM_CXICON));
      smallIcon_ = LoadAppIcon(::GetSystemMetrics(SM_CXSMICON));
      if (bigIcon_) ::SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
      if (smallIcon_)
        ::SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
    }
    ::ShowWindow(Handle(), SW_SHOWNA);
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_CLOSE:
        app_.TaskbarWindowClosed();
        return 0;
      case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) ::PostMessageW(Handle(), kActivateOwned, 0, 0);
        break;
      case kActivateOwned: {
        HWND popup = ::GetLastActivePopup(Handle());
        if (popup != Handle() && ::IsWindowVisible(popup) && ::IsWindowEnabled(popup)) {
          ::SetForegroundWindow(popup);
        }
        return 0;
      }
      default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
  }

 private:
  Application& app_;
  UniqueIcon bigIcon_;
  UniqueIcon smallIcon_;
};

// A message-only window (it receives no broadcasts) that runs the functions
// worker threads hand over (sent, the worker waits) or post (queued, the
// table owns the function until it runs) with the one registered message of
// the layer. Other programs can find the window and send it that message too,
// so a message carries no pointer: it names a call this process queued (an id
// from a process-local table) and this process's random cookie. Anything else
// is ignored and logged.
class Application::CallWindow : public Window {
 public:
  explicit CallWindow(Application& app)
      : app_(app), callMessage_(::RegisterWindowMessageW(L"Velmora.Ui.RunOnMainThread")) {
    CreateOwn(L"VelmCalls", 0, {.style = 0, .x = 0, .y = 0, .width = 0, .height = 0, .parent = HWND_MESSAGE});
  }

  bool Send(const std::function<void()>& fn) {
    Call call{&fn};
    const LPARAM id = Queue(call);
    const LRESULT result = ::SendMessageW(Handle(), callMessage_, Cookie(), id);
    const DWORD error = ::GetLastError();
    Forget(id);  // a call that never ran must not stay reachable
    // A forged copy of this message may have started the call in an outer
    // frame of the main thread; the call's function lives here until it ends.
    while (call.state == CallState::Running) ::Sleep(1);
    if (result == 0 && call.state == CallState::Queued) {
      LogMessage(closing_ ? L"The application is ending; the call was not run"
                          : ErrorText(error),
                 L"Application.HandOver");
    }
    return call.state == CallState::Ran;
  }

  bool Post(std::function<void()> fn) {
    if (closing_) {
      LogMessage(L"The application is ending; the call was not queued", L"Application.Post");
      return false;
    }
    const LPARAM id = Queue(std::make_unique<std::function<void()>>(std::move(fn)));
    if (!::PostMessageW(Handle(), callMessage_, Cookie(), id)) {
      const DWORD error = ::GetLastError();
      TakePosted(id);  // dropped here, on the poster's thread
      LogMessage(ErrorText(error), L"Application.Post");
      return false;
    }
    return true;
  }

  // From here on calls are refused, so a worker waiting in Send is let go.
  void Close() noexcept { closing_ = true; }

  // Posted calls whose message is still waiting are dropped without running
  // (main thread, after Close and once no worker is inside).
  void DropPosted() {
    MSG msg;
    while (::PeekMessageW(&msg, Handle(), callMessage_, callMessage_, PM_REMOVE)) {
    }
    std::map<LPARAM, std::unique_ptr<std::function<void()>>> dropped;
    {
      std::lock_guard lock(tableLock_);
      dropped.swap(posted_);
    }
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != callMessage_ || callMessage_ == 0) return DefaultProc(message, wParam, lParam);
    if (closing_) return 0;
    Call* call = nullptr;
    std::unique_ptr<std::function<void()>> posted;
    if (wParam == Cookie()) {
      call = TakeSent(lParam);
      if (!call) posted = TakePosted(lParam);
    }
    if (posted) {
      try {
        (*posted)();
      } catch (...) {
        app_.HandleException(std::current_exception());
      }
      return kCallRan;
    }
    if (!call) {
      LogMessage(L"Ignored a call this process did not queue", L"Application.HandOver");
      return 0;
    }
    try {
      (*call->fn)();
      call->state = CallState::Ran;
      return kCallRan;
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      call->state = CallState::Failed;
      // Let the worker go on before the report's box waits for the user; the
      // call belongs to the worker from here on.
      if (::InSendMessage()) ::ReplyMessage(kCallFailed);
      app_.HandleException(error);
      return kCallFailed;
    }
  }

 private:
  enum class CallState { Queued, Running, Ran, Failed };
  struct Call {
    const std::function<void()>* fn;
    std::atomic<CallState> state = CallState::Queued;
  };

  static WPARAM RandomCookie() {
    WPARAM cookie = 0;
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&cookie), sizeof cookie,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      // Still unknown to other programs in practice; the table is the real guard.
      LARGE_INTEGER now{};
      ::QueryPerformanceCounter(&now);
      cookie = static_cast<WPARAM>(now.QuadPart * 0x9E3779B97F4A7C15ull) ^ ::GetCurrentProcessId();
    }
    return cookie;
  }

  LPARAM Queue(Call& call) {
    std::lock_guard lock(tableLock_);
    const LPARAM id = ++lastId_;
    table_.emplace(id, &call);
    return id;
  }

  LPARAM Queue(std::unique_ptr<std::function<void()>> fn) {
    std::lock_guard lock(tableLock_);
    const LPARAM id = ++lastId_;
    posted_.emplace(id, std::move(fn));
    return id;
  }

  // Made with the first hand-over: nothing before it needs the random source.
  WPARAM Cookie() {
    std::call_once(cookieMade_, [this] { cookie_ = RandomCookie(); });
    return cookie_;
  }

  // The waited call a message names, marked running so it runs once.
  Call* TakeSent(LPARAM id) {
    std::lock_guard lock(tableLock_);
    const auto found = table_.find(id);
    if (found == table_.end()) return nullptr;
    Call* call = found->second;
    CallState queued = CallState::Queued;
    return call->state.compare_exchange_strong(queued, CallState::Running) ? call : nullptr;
  }

  // The posted call a message names, out of the table so it runs once.
  std::unique_ptr<std::function<void()>> TakePosted(LPARAM id) {
    std::lock_guard lock(tableLock_);
    const auto found = posted_.find(id);
    if (found == posted_.end()) return nullptr;
    std::unique_ptr<std::function<void()>> fn = std::move(found->second);
    posted_.erase(found);
    return fn;
  }

  void Forget(LPARAM id) {
    std::lock_guard lock(tableLock_);
    table_.erase(id);
  }

  Application& app_;
  UINT callMessage_;
  std::once_flag cookieMade_;
  WPARAM cookie_ = 0;
  std::atomic<bool> closing_ = false;
  std::mutex tableLock_;  // workers queue while the main thread takes
  LPARAM lastId_ = 0;
  std::map<LPARAM, Call*> table_;
  std::map<LPARAM, std::unique_ptr<std::function<void()>>> posted_;
};

Application::Application(HINSTANCE instance)
    : instance_(instance ? instance : ::GetModuleHandleW(nullptr)), mainThreadId_(::GetCurrentThreadId()) {
  bool none = false;
  if (!claimed.compare_exchange_strong(none, true)) throw Error(L"An application object exists already");
  try {
    taskbar_ = std::make_unique<TaskbarWindow>(*this, title_);
    calls_ = std::make_unique<CallWindow>(*this);
  } catch (...) {
    claimed = false;
    throw;
  }
  std::lock_guard lock(handOverLock);
  current = this;
}

Application::~Application() {
  // Workers still handing over must be out before the call window goes; those
  // waiting for the main thread are let go with their call refused.
  calls_->Close();
  {
    std::lock_guard lock(handOverLock);
    current = nullptr;
  }
  const auto noneInside = [] {
    std::lock_guard lock(handOverLock);
    return handOversInside == 0;
  };
  while (!noneInside()) {
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
  }
  calls_->DropPosted();
  calls_.reset();
  taskbar_.reset();
  claimed = false;
  // A quit request left over must not end the next loop of this thread.
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

Application* Application::Current() noexcept { return current; }

void Application::SetTitle(std::wstring title) {
  title_ = std::move(title);
  ::SetWindowTextW(Handle(), title_.c_str());
}

HWND Application::Handle() const noexcept { return taskbar_ ? taskbar_->Handle() : nullptr; }

void Application::ShowTaskbarEntry() {
  if (taskbar_) taskbar_->ShowEntry();
}

void Application::HideTaskbarEntry() {
  if (!VisibleForm()) ::ShowWindow(Handle(), SW_HIDE);
}

HWND Application::VisibleForm(HWND except) const {
  const HWND owner = Handle();
  if (!owner) return nullptr;
  // Top-level windows come in z-order, topmost first.
  for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT))
    if (w != except && ::GetWindow(w, GW_OWNER) == owner && ::IsWindowVisible(w)) return w;
  return nullptr;
}

void Application::Run() {
  if (mainForm_ && showMainForm_ && !terminated_) mainForm_->Show();
  MSG msg;
  while (!terminated_) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    Dispatch(msg);
  }
  terminated_ = true;
}

void Application::Terminate() noexcept {
  terminated_ = true;
  if (IsMainThread()) {
    ::PostQuitMessage(0);
  } else {
    ::PostThreadMessageW(mainThreadId_, WM_QUIT, 0, 0);
  }
}

bool Application::ProcessMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      return false;
    }
    Dispatch(msg);
  }
  return !terminated_;
}

bool Application::DialogKey(MSG& msg) {
  // Only key messages need the dialog manager: Tab, Enter, Escape, mnemonics.
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
  HWND root = ::GetAncestor(msg.hwnd, GA_ROOT);
  Form* form = Form::FromHandle(root);
  return form && (form->PreviewKey(msg) || ::IsDialogMessageW(root, &msg));
}

void Application::Dispatch(MSG& msg) {
  if (DialogKey(msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

namespace {

// The current application for a worker's hand-over or post, counted until the
// Entry goes (also when the call throws; the application may be gone right
// after). The main thread is not counted: its call may even end the application.
class Entry {
 public:
  explicit Entry(std::wstring_view where) {
    std::lock_guard lock(handOverLock);
    app_ = current;
    counted_ = app_ && !app_->IsMainThread();
    if (counted_) ++handOversInside;
    if (!app_) LogMessage(L"No application to hand the call to", where);
  }
  ~Entry() {
    if (!counted_) return;
    std::lock_guard lock(handOverLock);
    --handOversInside;
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  Application* App() const noexcept { return app_; }

 private:
  Application* app_ = nullptr;
  bool counted_ = false;
};

}  // namespace

bool Application::HandOver(const std::function<void()>& fn) {
  const Entry entry(L"Application.HandOver");
  Application* app = entry.App();
  if (!app) return false;
  if (app->IsMainThread()) return app->RunOnMainThread(fn);
  return app->calls_->Send(fn);
}

bool Application::Post(std::function<void()> fn) {
  const Entry entry(L"Application.Post");
  Application* app = entry.App();
  return app && app->calls_->Post(std::move(fn));
}

bool Application::RunOnMainThread(const std::function<void()>& fn) {
  if (!IsMainThread()) {
    LogMessage(L"Called off the main thread; the call was not run", L"Application.RunOnMainThread");
    return false;
  }
  try {
    fn();
    return true;
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

void Application::HandleException(std::exception_ptr error) noexcept {
  if (!IsMainThread()) {
    // Through the counted hand-over: the application may be ending meanwhile.
    if (!HandOver([error] { ReportException(error); })) LogMessage(ExceptionMessage(error), L"Application.HandleException");
    return;
  }
  const std::wstring message = ExceptionMessage(error);
  LogMessage(message, L"Application.HandleException");
  if (!OnException) {
    ShowErrorBox(message);
    return;
  }
  try {
    OnException(message);
  } catch (...) {
    LogMessage(ExceptionMessage(std::current_exception()), L"Application.OnException");
  }
}

void Application::ShowErrorBox(const std::wstring& message) noexcept {
  HWND owner = ::GetActiveWindow();
  if (!owner) owner = Handle();
  const std::wstring text = ErrorReportText(message);
  ::MessageBoxW(owner, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

void Application::TaskbarWindowClosed() {
  if (OnTaskbarClose) {
    OnTaskbarClose();
  } else if (mainForm_) {
    mainForm_->Close();
  } else {
    Terminate();
  }
}

void ReportException(std::exception_ptr error) noexcept {
  if (Application* app = Application::Current()) {
    app->HandleException(error);
  } else {
    LogMessage(ExceptionMessage(error), L"ReportException");
  }
}

}  // namespace velm::ui
