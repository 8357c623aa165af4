// The notice queue between an update run and the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <string>
#include <vector>

#include "client/database/UpdateNotices.h"

namespace velm {
namespace {

// Stands in for the main thread: runs each hand-over at once, or holds the
// first one back while the "window" is busy.
class FakeMainThread {
 public:
  bool HandOver(const std::function<void()>& fn) {
    std::unique_lock lock(mutex_);
    busyWait_.wait(lock, [&] { return !busy_; });
    fn();
    return true;
  }
  void SetBusy(bool busy) {
    {
      std::lock_guard lock(mutex_);
      busy_ = busy;
    }
    busyWait_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable busyWait_;
  bool busy_ = false;
};

struct Seen {
  std::vector<std::wstring> events;  // "line:x", "progress:x:p/m", "finished:n,f"
};

UpdateNotices::Hooks RecordInto(Seen& seen) {
  return {
      [&](const std::wstring& text) { seen.events.push_back(L"line:" + text); },
      [&](const std::wstring& text, int32_t p, int32_t m) {
        seen.events.push_back(L"progress:" + text + L":" + std::to_wstring(p) + L"/" + std::to_wstring(m));
      },
      [&](bool n, bool f) {
        seen.events.push_back(L"finished:" + std::to_wstring(n) + L"," + std::to_wstring(f));
      },
      [&] { seen.events.push_back(L"changed"); },
      [&](const std::wstring& text) { seen.events.push_back(L"fault:" + text); }};
}

TEST(UpdateNotices, TheEndComesAfterEveryEarlierLineAndTheWorkerWaitsForIt) {
  FakeMainThread main;
  Seen seen;
  UpdateNotices notices(
      RecordInto(seen), [&](const auto& fn) { return main.HandOver(fn); }, [] { return true; });
  notices.StatusLine(L"Connecting...");
  notices.StatusLine(L"Connected.");
  notices.Progress(L"f", 5, 10);
  notices.Finished(false, false);
  // Finished returned, so everything before it has run.
  EXPECT_EQ(seen.events, (std::vector<std::wstring>{L"line:Connecting...", L"line:Connected.",
                                                    L"progress:f:5/10", L"finished:0,0"}));
}

TEST(UpdateNotices, ABusyWindowDoesNotHoldUpTheWorkerAndSeesOnlyTheLatestProgress) {
  FakeMainThread main;
  Seen seen;
  UpdateNotices notices(
      RecordInto(seen), [&](const auto& fn) { return main.HandOver(fn); }, [] { return true; });
  main.SetBusy(true);
  notices.StatusLine(L"Connected.");
  for (int i = 1; i <= 1000; ++i) notices.Progress(L"f", i, 1000);  // returns at once each time
  notices.StatusLine(L"Disconnected.");
  main.SetBusy(false);
  notices.Finished(false, true);
  ASSERT_GE(seen.events.size(), 4u);
  EXPECT_LE(seen.events.size(), 5u);  // at most one progress got out before the window was busy
  EXPECT_EQ(seen.events.front(), L"line:Connected.");
  EXPECT_EQ(seen.events[seen.events.size() - 3], L"progress:f:1000/1000");
  EXPECT_EQ(seen.events[seen.events.size() - 2], L"line:Disconnected.");
  EXPECT_EQ(seen.events.back(), L"finished:0,1");
}

TEST(UpdateNotices, HandOversComeAtMostOncePerGapAndTheEndDoesNotWaitForIt) {
  FakeMainThread main;
  Seen seen;
  std::atomic<int> handOvers = 0;
  UpdateNotices notices(
      RecordInto(seen), [&](const auto& fn) { return ++handOvers, main.HandOver(fn); }, [] { return true; },
      std::chrono::milliseconds(10'000));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 1000; ++i) notices.Progress(L"f", i, 1000);
  notices.Finished(false, false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LE(handOvers.load(), 3);
  ASSERT_GE(seen.events.size(), 2u);
  EXPECT_EQ(seen.events[seen.events.size() - 2], L"progress:f:1000/1000");
  EXPECT_EQ(seen.events.back(), L"finished:0,0");
}

TEST(UpdateNotices, ACancelledRunDeliversNothingButAForcedEnd) {
  FakeMainThread main;
  Seen seen;
  std::atomic<bool> wanted = false;
  UpdateNotices notices(
      RecordInto(seen), [&](const auto& fn) { return main.HandOver(fn); }, [&] { return wanted.load(); });
  notices.StatusLine(L"Connected.");
  notices.Finished(false, true);  // returns although nothing is shown
  notices.Finished(false, false, /*evenIfUnwanted=*/true);
  EXPECT_EQ(seen.events, std::vector<std::wstring>{L"finished:0,0"});
}

TEST(UpdateNotices, AfterDropNothingIsDeliveredAndTheEndDoesNotWait) {
  FakeMainThread main;
  Seen seen;
  UpdateNotices notices(
      RecordInto(seen), [&](const auto& fn) { return main.HandOver(fn); }, [] { return true; });
  main.SetBusy(true);
  notices.StatusLine(L"queued while busy");
  notices.Drop();
  notices.StatusLine(L"after the drop");
  notices.Finished(false, true);
  main.SetBusy(false);
  for (const auto& e : seen.events) EXPECT_NE(e, L"line:after the drop");
  EXPECT_EQ(std::count(seen.events.begin(), seen.events.end(), L"finished:0,1"), 0);
}

TEST(UpdateNotices, AHandOverThatCannotBeMadeDoesNotHangTheWorker) {
  Seen seen;
  UpdateNotices notices(
      RecordInto(seen), [](const auto&) { return false; }, [] { return true; });
  notices.StatusLine(L"x");
  notices.Finished(false, false);
  EXPECT_TRUE(seen.events.empty());
}

TEST(UpdateNotices, ADatabaseChangeIsDeliveredEvenWhenTheRunIsNoLongerWanted) {
  FakeMainThread main;
  Seen seen;
  std::atomic<bool> wanted = false;
  UpdateNotices notices(
      RecordInto(seen), [&](const auto& fn) { return main.HandOver(fn); }, [&] { return wanted.load(); });
  notices.Finished(false, true, /*evenIfUnwanted=*/false, /*databaseChanged=*/true);
  EXPECT_EQ(seen.events, std::vector<std::wstring>{L"changed"});
  seen.events.clear();
  notices.Drop();  // also after the run's lines were dropped
  notices.Finished(false, true, /*evenIfUnwanted=*/true, /*databaseChanged=*/true);
  EXPECT_EQ(seen.events, (std::vector<std::wstring>{L"changed", L"finished:0,1"}));
}

// A fault of the helper thread would end the whole client: it is logged, the
// helper stops, and the end of the run still reaches the window.
TEST(UpdateNotices, AFaultOfTheHelperIsLoggedAndTheEndStillArrives) {
  FakeMainThread main;
  Seen seen;
  std::atomic<int> handOvers = 0;
  UpdateNotices notices(
      RecordInto(seen),
      [&](const auto& fn) {
        if (++handOvers == 1) throw std::bad_alloc();  // the helper's first hand-over
        return main.HandOver(fn);
      },
      [] { return true; });
  notices.StatusLine(L"Connected.");
  // Let the helper meet its fault before the end comes.
  for (int i = 0; i < 500 && handOvers.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  notices.Finished(false, true);
  ASSERT_FALSE(seen.events.empty());
  EXPECT_EQ(seen.events.front(), L"fault:The update notices stopped after a fault");
  EXPECT_EQ(seen.events.back(), L"finished:0,1");
}

}  // namespace
}  // namespace velm
