#pragma once
// How a worker thread hands work to the main thread and waits for it. The
// application layer may bring its own implementation; the one here needs only
// a message loop on the main thread.
#include <functional>
#include <memory>

namespace velm {

class IMainThreadInvoker {
 public:
  virtual ~IMainThreadInvoker() = default;
  // Runs fn on the main thread and returns once fn has returned. An exception
  // escaping fn is either reported on the main thread (the application's error
  // report) or rethrown to the caller; the one here rethrows.
  virtual void RunOnMainThread(const std::function<void()>& fn) = 0;
};

// An invoker built on a hidden message-only window of the calling thread,
// which therefore must be the main thread and run a message loop. Work runs
// whenever that thread retrieves or waits for messages (also inside modal
// loops and its own SendMessage calls).
std::shared_ptr<IMainThreadInvoker> MakeMessageWindowInvoker();

}  // namespace velm
