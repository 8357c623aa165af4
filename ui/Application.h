#pragma once
// The application object: title, the taskbar window that owns every form, the
// main form, the message loop with dialog keys, the hand-over from worker
// threads to the main thread and the top-level error report.
#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace velm::ui {

class Form;

class Application {
 public:
  // One per process at a time, created on the thread that runs the windows.
  explicit Application(HINSTANCE instance = nullptr);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The application that exists now, or nullptr; any thread may ask.
  static Application* Current() noexcept;

  HINSTANCE Instance() const noexcept { return instance_; }
  bool IsMainThread() const noexcept { return ::GetCurrentThreadId() == mainThreadId_; }

  // The title is the text of the taskbar window, so it is the taskbar entry's text.
  const std::wstring& Title() const noexcept { return title_; }
  void SetTitle(std::wstring title);

  // The taskbar window: owner of every form, never drawn (it has no size). While
  // it is shown, the application has one taskbar entry and its forms have none.
  HWND Handle() const noexcept;
  void ShowTaskbarEntry();  // SW_SHOWNA: the form shown with it takes the activation
  // Hides the entry unless a form it owns is still on screen (an alert that
  // opened the options window keeps its entry when that window goes).
  void HideTaskbarEntry();
  // A visible form owned by the taskbar window other than `except`, topmost in
  // the z-order first; nullptr if there is none.
  HWND VisibleForm(HWND except = nullptr) const;
  // What closing the taskbar entry does; unset, it closes the main form.
  std::function<void()> OnTaskbarClose;

  // Closing the main form ends the message loop; Run shows it only if ShowMainForm.
  void SetMainForm(Form* form) noexcept { mainForm_ = form; }
  Form* MainForm() const noexcept { return mainForm_; }
  bool ShowMainForm() const noexcept { return showMainForm_; }
  void SetShowMainForm(bool show) noexcept { showMainForm_ = show; }

  // Runs the message loop until Terminate; returns at once if it was called already.
  void Run();
  // Asks the loop to end; any thread.
  void Terminate() noexcept;
  bool Terminated() const noexcept { return terminated_; }
  // Handles the messages waiting now (main thread); false once the loop was told to end.
  bool ProcessMessages();

  // Runs `fn` at once on the main thread; an exception from it goes to the
  // error report and makes this return false. Any other thread gets false and
  // a log line: workers use HandOver or Post, which the application's end counts.
  bool RunOnMainThread(const std::function<void()>& fn);
  // Runs `fn` on the main thread of the current application and waits until it
  // has run (at once when called there). An exception from `fn` goes to the
  // error report on the main thread and makes this return false; so does a
  // hand-over that could not be made. Workers may outlive the application: it
  // waits in its destructor until no worker is inside a hand-over, and one that
  // comes later gets false (logged) without touching it.
  static bool HandOver(const std::function<void()>& fn);
  // Queues `fn` to run on the main thread and returns at once (also on the main
  // thread: it runs from the message loop, after the calls posted before it).
  // Same window, id table and cookie as HandOver, and counted by the
  // application's end the same way; calls still queued when the application
  // goes are dropped without running. False (logged) when it could not be queued.
  // A waited hand-over may overtake posted calls: keep calls whose order
  // matters in one queue of their own (see UpdateNotices).
  static bool Post(std::function<void()> fn);

  // The top-level error report: a box with the error icon, titled with the
  // title, showing ErrorReportText of the message; or OnException if set.
  void HandleException(std::exception_ptr error) noexcept;
  std::function<void(const std::wstring& message)> OnException;

 private:
  class TaskbarWindow;
  class CallWindow;
  friend class TaskbarWindow;
  friend class CallWindow;

  bool DialogKey(MSG& msg);
  void Dispatch(MSG& msg);
  void ShowErrorBox(const std::wstring& message) noexcept;
  void TaskbarWindowClosed();

  HINSTANCE instance_;
  DWORD mainThreadId_;
  std::wstring title_;
  Form* mainForm_ = nullptr;
  bool showMainForm_ = true;
  std::atomic<bool> terminated_ = false;
  std::unique_ptr<TaskbarWindow> taskbar_;
  std::unique_ptr<CallWindow> calls_;
};

// Sends an exception to the current application's error report, or to the log
// when there is none.
void ReportException(std::exception_ptr error) noexcept;

}  // namespace velm::ui
