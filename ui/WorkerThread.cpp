#include "WorkerThread.h"

#include <thread>

#include "Application.h"
#include "ErrorReport.h"
#include "Logger.h"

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

bool WorkerThread::Synchronize(const std::function<void()>& fn) const {
  Application* app = Application::Current();
  if (!app) {
    LogMessage(L"No application to hand the call to", L"WorkerThread.Synchronize");
    return false;
  }
  return app->RunOnMainThread(fn);
}

}  // namespace velm::ui
