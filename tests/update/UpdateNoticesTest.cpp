// The notice queue between an update run and the main thread.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/database/UpdateNotices.h"

namespace velm {
namespace {

// Stands in for the main thread. Posted calls wait until the test runs them,
// as while the window is busy; a waited hand-over runs at once, so it comes
// before the posted calls still waiting, as a sent message does.
class FakeMainThread {
 public:
  bool Post(std::function<void()> fn) {
    ++posts;
    if (refuse) return false;
    posted_.push_back(std::move(fn));
    return true;
  }
  bool HandOver(const std::function<void()>& fn) {
    if (refuse) return false;
    try {
      fn();
      return true;
    } catch (...) {
      ++reported;  // the application's error report
      return false;
    }
  }
  // Runs the posted calls waiting now, in order.
  void RunPosted() {
    while (!posted_.empty()) {
      const std::function<void()> fn = std::move(posted_.front());
      posted_.pop_front();
      try {
        fn();
      } catch (...) {
        ++reported;
      }
    }
  }
  std::size_t Waiting() const { return posted_.size(); }

  int posts = 0;
  int reported = 0;
  bool refuse = false;

 private:
  std::deque<std::function<void()>> posted_;
};

struct Seen {
  std::vector<std::wstring> events;  // "line:x", "progress:x:p/m", "finished:n,f", "changed", "fault:x"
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

struct NoticeRun {
  explicit NoticeRun(std::function<bool()> wanted = [] { return true; })
      : notices(
            RecordInto(seen), [this](std::function<void()> fn) { return main.Post(std::move(fn)); },
            [this](const std::function<void()>& fn) { return main.HandOver(fn); }, std::move(wanted)) {}
  FakeMainThread main;
  Seen seen;
  UpdateNotices notices;
};

using Events = std::vector<std::wstring>;

TEST(UpdateNotices, TheEndComesAfterEveryEarlierLineEvenWhenItOvertakesTheirDrain) {
  NoticeRun run;
  run.notices.StatusLine(L"Connecting...");
  run.notices.StatusLine(L"Connected.");
  run.notices.Progress(L"f", 5, 10);
  EXPECT_TRUE(run.seen.events.empty());  // nothing ran yet: the worker did not wait
  run.notices.Finished(false, false);
  // Finished returned, so everything before it has run, in order.
  EXPECT_EQ(run.seen.events,
            (Events{L"line:Connecting...", L"line:Connected.", L"progress:f:5/10", L"finished:0,0"}));
  run.main.RunPosted();  // the drain posted earlier finds nothing left
  EXPECT_EQ(run.seen.events.size(), 4u);
}

TEST(UpdateNotices, ABusyWindowDoesNotHoldUpTheWorkerAndSeesOnlyTheLatestProgress) {
  NoticeRun run;
  run.notices.StatusLine(L"Connected.");
  for (int i = 1; i <= 1000; ++i) run.notices.Progress(L"f", i, 1000);  // returns at once each time
  run.notices.StatusLine(L"Resolving...");
  run.notices.Progress(L"g", 1, 2);
  run.notices.Progress(L"g", 2, 2);
  run.notices.StatusLine(L"Disconnected.");
  EXPECT_EQ(run.main.posts, 1);  // one drain on its way is enough
  run.main.RunPosted();
  EXPECT_EQ(run.seen.events, (Events{L"line:Connected.", L"progress:f:1000/1000", L"line:Resolving...",
                                     L"progress:g:2/2", L"line:Disconnected."}));
  // Once drained, the next notice posts a drain again.
  run.notices.Progress(L"g", 2, 2);
  EXPECT_EQ(run.main.posts, 2);
  run.notices.Finished(false, true);
  EXPECT_EQ(run.seen.events.back(), L"finished:0,1");
  EXPECT_EQ(run.seen.events[run.seen.events.size() - 2], L"progress:g:2/2");
}

TEST(UpdateNotices, ACancelledRunDeliversNothingButAForcedEnd) {
  NoticeRun run([] { return false; });
  run.notices.StatusLine(L"Connected.");
  run.notices.Finished(false, true);  // returns although nothing is shown
  run.notices.Finished(false, false, /*evenIfUnwanted=*/true);
  run.main.RunPosted();
  EXPECT_EQ(run.seen.events, Events{L"finished:0,0"});
}

// The window is asked when the notice arrives, not when it was made: a run
// superseded meanwhile leaves the pages alone.
TEST(UpdateNotices, WhetherARunIsWantedIsAskedWhenTheNoticeArrives) {
  bool wanted = true;
  NoticeRun run([&] { return wanted; });
  run.notices.StatusLine(L"Connected.");
  wanted = false;  // a newer run started before the main thread got to it
  run.main.RunPosted();
  EXPECT_TRUE(run.seen.events.empty());
}

TEST(UpdateNotices, AfterDropNothingIsDeliveredAndTheEndDoesNotWait) {
  NoticeRun run;
  run.notices.StatusLine(L"queued while busy");
  run.notices.Drop();
  run.notices.StatusLine(L"after the drop");
  run.notices.Finished(false, true);
  run.main.RunPosted();
  EXPECT_TRUE(run.seen.events.empty());
}

TEST(UpdateNotices, AHandOverThatCannotBeMadeDoesNotHangTheWorker) {
  NoticeRun run;
  run.main.refuse = true;
  run.notices.StatusLine(L"x");
  run.notices.StatusLine(L"y");
  EXPECT_EQ(run.main.posts, 2);  // a refused post is tried again with the next notice
  run.notices.Finished(false, false);
  EXPECT_TRUE(run.seen.events.empty());
}

TEST(UpdateNotices, ADatabaseChangeIsDeliveredEvenWhenTheRunIsNoLongerWanted) {
  NoticeRun run([] { return false; });
  run.notices.Finished(false, true, /*evenIfUnwanted=*/false, /*databaseChanged=*/true);
  EXPECT_EQ(run.seen.events, Events{L"changed"});
  run.seen.events.clear();
  run.notices.Drop();  // also after the run's lines were dropped
  run.notices.Finished(false, true, /*evenIfUnwanted=*/true, /*databaseChanged=*/true);
  EXPECT_EQ(run.seen.events, (Events{L"changed", L"finished:0,1"}));
}

// The run (and its notices object) may be gone before the main thread gets
// to the drain it posted: the queue is still there and delivers.
TEST(UpdateNotices, ADrainThatComesAfterTheRunEndedStillDelivers) {
  FakeMainThread main;
  Seen seen;
  {
    UpdateNotices notices(
        RecordInto(seen), [&](std::function<void()> fn) { return main.Post(std::move(fn)); },
        [&](const std::function<void()>& fn) { return main.HandOver(fn); }, [] { return true; });
    notices.StatusLine(L"Disconnected.");
  }
  main.RunPosted();
  EXPECT_EQ(seen.events, Events{L"line:Disconnected."});
}

// A hook's fault goes to the error report and does not swallow the notices
// after it: the end of the run still reaches the window.
TEST(UpdateNotices, AHookThatThrowsDoesNotSwallowTheNoticesAfterIt) {
  FakeMainThread main;
  Seen seen;
  UpdateNotices::Hooks hooks = RecordInto(seen);
  hooks.statusLine = [&](const std::wstring& text) {
    if (text == L"bad") throw std::runtime_error("hook failed");
    seen.events.push_back(L"line:" + text);
  };
  UpdateNotices notices(
      hooks, [&](std::function<void()> fn) { return main.Post(std::move(fn)); },
      [&](const std::function<void()>& fn) { return main.HandOver(fn); }, [] { return true; });
  notices.StatusLine(L"bad");
  notices.StatusLine(L"after");
  main.RunPosted();
  EXPECT_EQ(main.reported, 1);
  notices.StatusLine(L"bad");
  notices.Finished(false, false);
  EXPECT_EQ(main.reported, 2);
  EXPECT_EQ(seen.events, (Events{L"line:after", L"finished:0,0"}));
}

TEST(UpdateNotices, AHandOverThatThrowsIsLoggedAndTheWorkerGoesOn) {
  FakeMainThread main;
  Seen seen;
  UpdateNotices notices(
      RecordInto(seen), [&](std::function<void()> fn) { return main.Post(std::move(fn)); },
      [](const std::function<void()>&) -> bool { throw std::bad_alloc(); }, [] { return true; });
  notices.Finished(false, true);
  EXPECT_EQ(seen.events, Events{L"fault:The end of the update run could not be handed over"});
}

}  // namespace
}  // namespace velm
