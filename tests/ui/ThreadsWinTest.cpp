// Hand-over from worker threads to the main thread, and self-freeing workers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tests/ui/UiTestSupport.h"
#include "ui/ErrorReport.h"
#include "ui/WorkerThread.h"

namespace velm::ui {
namespace {

using test::PumpUntil;
using test::UiTest;

class ThreadsTest : public UiTest {};

TEST_F(ThreadsTest, CallsFromFourWorkersRunOnTheMainThreadInOrderAndTheWorkerWaits) {
  constexpr int kWorkers = 4;
  constexpr int kCalls = 50;
  const DWORD mainThread = ::GetCurrentThreadId();
  std::vector<std::pair<int, int>> ran;  // (worker, call), touched only on the main thread
  int offMainThread = 0;
  std::atomic<int> notYetVisible = 0;
  std::atomic<int> finished = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kCalls; ++i) {
        int sideEffect = -1;  // written by the main thread, read here after the hand-over
        const bool ok = Application::HandOver([&] {
          if (::GetCurrentThreadId() != mainThread) ++offMainThread;
          ran.emplace_back(w, i);
          sideEffect = i;
        });
        if (!ok || sideEffect != i) ++notYetVisible;
      }
      ++finished;
    });
  }
  EXPECT_TRUE(PumpUntil(
      app(), [&] { return finished == kWorkers; }, 30000));
  for (auto& t : workers) t.join();
  EXPECT_EQ(offMainThread, 0);
  EXPECT_EQ(notYetVisible, 0);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kWorkers * kCalls));
  std::vector<int> next(kWorkers, 0);
  for (const auto& [w, i] : ran) EXPECT_EQ(i, next[w]++) << "worker " << w;
}

TEST_F(ThreadsTest, AnExceptionIsReportedOnTheMainThreadAndTheWorkerGoesOn) {
  const DWORD mainThread = ::GetCurrentThreadId();
  DWORD reportedOn = 0;
  app().OnException = [&](const std::wstring& message) {
    reportedOn = ::GetCurrentThreadId();
    errors_.push_back(message);
  };
  std::atomic<int> stage = 0;
  std::atomic<bool> firstResult = true;
  std::thread worker([&] {
    firstResult = Application::HandOver([] { throw Error(L"Update failed"); });
    stage = 1;
    if (Application::HandOver([] {})) stage = 2;
  });
  EXPECT_TRUE(PumpUntil(app(), [&] { return stage == 2; }));
  worker.join();
  EXPECT_FALSE(firstResult);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], L"Update failed");
  EXPECT_EQ(reportedOn, mainThread);
}

// A worker's every way to the main thread is counted by the application's end.
TEST_F(ThreadsTest, RunOnMainThreadFromAWorkerIsRefused) {
  std::atomic<int> ran = 0;
  std::atomic<int> result = -1;
  std::thread worker([&] { result = app().RunOnMainThread([&] { ++ran; }) ? 1 : 0; });
  EXPECT_TRUE(PumpUntil(app(), [&] { return result != -1; }));
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(PumpUntil(app(), [&] { return ran != 0; }, 100));
}

// Posted calls: the worker goes on at once; they run on the main thread in
// the order they were posted, each once, and an exception reaches the report.
TEST_F(ThreadsTest, PostedCallsRunOnTheMainThreadInOrderWithoutTheWorkerWaiting) {
  constexpr int kCalls = 200;
  const DWORD mainThread = ::GetCurrentThreadId();
  std::vector<int> ran;  // main thread only
  int offMainThread = 0;
  std::atomic<int> posted = 0;
  std::thread worker([&] {
    for (int i = 0; i < kCalls; ++i) {
      if (Application::Post([&, i] {
            if (::GetCurrentThreadId() != mainThread) ++offMainThread;
            ran.push_back(i);
          }))
        ++posted;
    }
    Application::Post([] { throw Error(L"posted failure"); });
  });
  worker.join();  // the main thread ran nothing yet: the worker did not wait
  EXPECT_EQ(posted, kCalls);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(PumpUntil(app(), [&] { return ran.size() == kCalls && errors_.size() == 1; }));
  EXPECT_EQ(offMainThread, 0);
  for (int i = 0; i < static_cast<int>(ran.size()); ++i) EXPECT_EQ(ran[i], i);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], L"posted failure");
  // Each ran once: nothing more comes.
  EXPECT_FALSE(PumpUntil(app(), [&] { return ran.size() > kCalls; }, 100));
}

// Calls still queued when the application goes are dropped without running,
// and their functions (and what they hold) are freed.
TEST_F(ThreadsTest, PostedCallsStillQueuedWhenTheApplicationGoesAreDropped) {
  std::atomic<int> ran = 0;
  const auto held = std::make_shared<int>(0);
  std::thread worker([&] {
    for (int i = 0; i < 10; ++i) Application::Post([&ran, held] { ++ran; });
  });
  worker.join();
  EXPECT_EQ(held.use_count(), 11);
  app_.reset();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(Application::Post([&] { ++ran; }));  // no application: refused
  SetUp();
  EXPECT_FALSE(PumpUntil(app(), [&] { return ran != 0; }, 100));
}

TEST_F(ThreadsTest, OnTheMainThreadTheCallRunsAtOnce) {
  int value = 0;
  EXPECT_TRUE(app().RunOnMainThread([&] { value = 7; }));
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(app().RunOnMainThread([] { throw std::runtime_error("inline"); }));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], L"inline");
}

// Any program on the desktop can find the hand-over window and send it the
// registered message; only calls this process queued may run.
TEST_F(ThreadsTest, AHandOverMessageThisProcessDidNotQueueIsIgnored) {
  HWND calls = ::FindWindowExW(HWND_MESSAGE, nullptr, L"VelmCalls", nullptr);
  ASSERT_NE(calls, nullptr);
  const UINT message = ::RegisterWindowMessageW(L"Velmora.Ui.RunOnMainThread");
  // The address of a function that must not run (as if an attacker had
  // guessed one), and plausible ids.
  int forgedRan = 0;
  const std::function<void()> forgedCall = [&] { ++forgedRan; };
  const LPARAM address = reinterpret_cast<LPARAM>(&forgedCall);
  const std::pair<WPARAM, LPARAM> forged[] = {{0, address}, {1, address}, {0, 1}, {1, 1}};
  std::atomic<int> answered = 0;
  std::thread sender([&] {
    for (const auto& [w, l] : forged) {
      DWORD_PTR result = 99;
      if (::SendMessageTimeoutW(calls, message, w, l, SMTO_NORMAL, 5000, &result) && result == 0) ++answered;
    }
  });
  EXPECT_TRUE(PumpUntil(app(), [&] { return answered == 4; }));
  sender.join();
  EXPECT_EQ(forgedRan, 0);
  // A real call from a worker still runs, once.
  int ran = 0;
  std::thread worker([&] { EXPECT_TRUE(Application::HandOver([&] { ++ran; })); });
  EXPECT_TRUE(PumpUntil(app(), [&] { return ran == 1; }));
  worker.join();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(errors_.empty());
}

std::atomic<int> livingWorkers = 0;

class CountingWorker : public WorkerThread {
 public:
  CountingWorker(std::atomic<int>& synced, std::atomic<bool>& sawTerminate)
      : synced_(synced), sawTerminate_(sawTerminate) {
    ++livingWorkers;
  }
  ~CountingWorker() override { --livingWorkers; }

 protected:
  void Execute() override {
    Synchronize([this] { ++synced_; });
    while (!Terminated()) ::Sleep(5);
    sawTerminate_ = true;
  }

 private:
  std::atomic<int>& synced_;
  std::atomic<bool>& sawTerminate_;
};

TEST_F(ThreadsTest, AWorkerRunsAtOnceStopsWhenAskedAndFreesItself) {
  std::atomic<int> synced = 0;
  std::atomic<bool> sawTerminate = false;
  std::stop_source stop = WorkerThread::Start<CountingWorker>(synced, sawTerminate);
  EXPECT_TRUE(PumpUntil(app(), [&] { return synced == 1; }));
  EXPECT_EQ(livingWorkers, 1);
  stop.request_stop();
  EXPECT_TRUE(PumpUntil(app(), [&] { return livingWorkers == 0; }));
  EXPECT_TRUE(sawTerminate);
}

TEST_F(ThreadsTest, AWorkerBodyThatThrowsEndsOnlyItsThread) {
  std::atomic<bool> after = false;
  WorkerThread::Start([](WorkerThread&) { throw std::runtime_error("worker failed"); });
  WorkerThread::Start([&](WorkerThread& self) { self.Synchronize([&] { after = true; }); });
  EXPECT_TRUE(PumpUntil(app(), [&] { return after.load(); }));
  EXPECT_TRUE(errors_.empty());  // a worker's own failure goes to the log, not to a box
}

// Workers that hand over while the application goes, as the client's links and
// lookups may at exit: those inside a hand-over are let go before it goes,
// later ones get false, and none touches the gone application (this crashed
// now and then, in the worker's clean-up after its call had run).
TEST_F(ThreadsTest, WorkersHandingOverWhileTheApplicationGoesAreLetGoFirst) {
  constexpr int kWorkers = 4;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    if (!app_) SetUp();
    std::atomic<bool> stop = false;
    std::atomic<int> ran = 0, refused = 0, ended = 0;
    for (int i = 0; i < kWorkers; ++i)
      WorkerThread::Start([&, i](WorkerThread& self) {
        while (!stop) {
          // Half the workers post, half wait.
          const bool ok = i % 2 ? self.Queue([&] { ++ran; }) : self.Synchronize([&] { ++ran; });
          if (!ok) ++refused;
          if (i % 2) ::Sleep(1);  // a poster must not outrun the pump
        }
        ++ended;
      });
    ASSERT_TRUE(PumpUntil(app(), [&] { return ran >= kWorkers; }));
    app_.reset();  // while the workers go on handing over
    const auto waitFor = [](const std::function<bool()>& done) {
      for (int ms = 0; ms < 5000 && !done(); ++ms) ::Sleep(1);
      return done();
    };
    EXPECT_TRUE(waitFor([&] { return refused >= kWorkers; }));
    stop = true;
    ASSERT_TRUE(waitFor([&] { return ended == kWorkers; }));
  }
}

// A worker that hands over and posts in a loop while an application is being
// made finds none or a whole one, never one without its hand-over window.
TEST_F(ThreadsTest, WorkersHandingOverWhileAnApplicationIsMadeFindNoneOrAWholeOne) {
  app_.reset();
  std::atomic<bool> stop = false;
  std::atomic<int> ran = 0;
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i)
    workers.emplace_back([&, i] {
      while (!stop) {
        if (i == 0) {
          Application::HandOver([&] { ++ran; });
        } else {
          Application::Post([&] { ++ran; });
          ::Sleep(1);  // a poster must not outrun the pump
        }
      }
    });
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const int before = ran;
    SetUp();  // while the workers hand over
    EXPECT_TRUE(PumpUntil(app(), [&] { return ran > before; }));
    app_.reset();
  }
  stop = true;
  for (auto& t : workers) t.join();
  SetUp();
}

}  // namespace
}  // namespace velm::ui
