#include "ui/WorkerThread.h"

#include <thread>

#include "shared/Logger.h"
#include "ui/Application.h"
#include "ui/ErrorReport.h"

namespace velm::ui {
namespace {

class FunctionThread : public WorkerThread {
 public:
  explicit FunctionThread(std::function<void(WorkerThread&)> body) : body_(std::move(body)) {}

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(WorkerThread&)> body_;
};

}  // namespace

std::stop_source WorkerThread::Start(std::function<void(WorkerThread&)> body) {
  return Start<FunctionThread>(std::move(body));
}

std::stop_source WorkerThread::Launch(std::unique_ptr<WorkerThread> thread) {
  std::stop_source source = thread->stop_;
  // The thread owns the object from here on and destroys it when Execute returns.
  std::thread([self = std::move(thread)] { self->Run(); }).detach();
  return source;
}

void WorkerThread::Run() noexcept {
  try {
    Execute();
  } catch (...) {
    // Nothing above a worker could catch it; the thread ends, the program goes on.
    LogMessage(ExceptionMessage(std::current_exception()), L"WorkerThread.Execute");
  }
}

bool WorkerThread::Synchronize(const std::function<void()>& fn) const { return Application::HandOver(fn); }

bool WorkerThread::Queue(std::function<void()> fn) const { return Application::Post(std::move(fn)); }

bool WaitForWorkerEvent(HANDLE event, DWORD milliseconds) {
  Application* app = Application::Current();
  if (!app || !app->IsMainThread()) return ::WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
  const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    const DWORD r = ::MsgWaitForMultipleObjects(1, &event, FALSE, left, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    // Peeking runs the messages sent by other threads, the hand-overs among them.
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace velm::ui
