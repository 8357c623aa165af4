#pragma once
// A worker thread that runs as soon as it is started and frees itself when its
// body ends: Start hands the object to the new thread, which owns it until
// Execute returns. Workers never touch windows; they hand work to the main
// thread with Synchronize (and wait until it has run) or Queue (and go on).
#include <windows.h>

#include <concepts>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

namespace velm::ui {

class WorkerThread {
 public:
  virtual ~WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts a T built from `args`. The returned source asks the thread to end
  // (Terminated() turns true); dropping it changes nothing.
  template <std::derived_from<WorkerThread> T, typename... Args>
  static std::stop_source Start(Args&&... args) {
    return Launch(std::make_unique<T>(std::forward<Args>(args)...));
  }
  // Starts a thread whose body is `body`.
  static std::stop_source Start(std::function<void(WorkerThread&)> body);
  // Starts a thread object its creator made and set up first (created suspended).
  static std::stop_source Resume(std::unique_ptr<WorkerThread> thread) { return Launch(std::move(thread)); }

  bool Terminated() const noexcept { return stop_.stop_requested(); }
  void Terminate() noexcept { stop_.request_stop(); }

  // Runs `fn` on the main thread and waits for it: Application::HandOver.
  bool Synchronize(const std::function<void()>& fn) const;
  // Queues `fn` for the main thread and returns at once: Application::Post.
  bool Queue(std::function<void()> fn) const;

 protected:
  WorkerThread() = default;
  virtual void Execute() = 0;

 private:
  static std::stop_source Launch(std::unique_ptr<WorkerThread> thread);
  void Run() noexcept;

  std::stop_source stop_;
};

// Waits up to `milliseconds` for a worker's event and says whether it was set.
// On the main thread the hand-overs that arrive meanwhile are run, so a worker
// waiting in Synchronize cannot hold the wait up until it times out.
bool WaitForWorkerEvent(HANDLE event, DWORD milliseconds);

}  // namespace velm::ui
