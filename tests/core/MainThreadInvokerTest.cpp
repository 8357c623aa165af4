// The message-window invoker: work from a worker runs on the main thread, the
// worker waits for it, and failures come back to the worker.
#include "MainThreadInvoker.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "WinHandle.h"

namespace velm {
namespace {

// Runs the main thread's message loop until done is set.
void PumpUntil(HANDLE done) {
  for (;;) {
    const DWORD r = ::MsgWaitForMultipleObjects(1, &done, FALSE, 15000, QS_ALLINPUT);
    if (r != WAIT_OBJECT_0 + 1) {
      ASSERT_EQ(r, WAIT_OBJECT_0) << "worker did not finish";
      return;
    }
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
}

// Starts body on a worker and pumps until it has returned.
void OnWorker(const std::function<void()>& body) {
  UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread worker([&] {
    body();
    ::SetEvent(done.get());
  });
  PumpUntil(done.get());
  worker.join();
}

TEST(MessageWindowInvoker, RunsOnTheMainThreadWhileTheWorkerWaits) {
  auto invoker = MakeMessageWindowInvoker();
  const DWORD mainThread = ::GetCurrentThreadId();
  std::vector<std::string> order;
  OnWorker([&] {
    for (int i = 0; i < 3; ++i) {
      invoker->RunOnMainThread([&, i] {
        EXPECT_EQ(::GetCurrentThreadId(), mainThread);
        ::Sleep(20);
        order.push_back("run " + std::to_string(i));
      });
      order.push_back("back " + std::to_string(i));
    }
  });
  EXPECT_EQ(order, (std::vector<std::string>{"run 0", "back 0", "run 1", "back 1", "run 2", "back 2"}));
}

TEST(MessageWindowInvoker, RethrowsInTheWorker) {
  auto invoker = MakeMessageWindowInvoker();
  std::string caught;
  OnWorker([&] {
    try {
      invoker->RunOnMainThread([] { throw std::runtime_error("handler failed"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
  });
  EXPECT_EQ(caught, "handler failed");
}

TEST(MessageWindowInvoker, RunsAtOnceOnTheMainThreadItself) {
  auto invoker = MakeMessageWindowInvoker();
  bool ran = false;
  invoker->RunOnMainThread([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velm
