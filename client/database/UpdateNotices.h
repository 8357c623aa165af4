#pragma once
// How an update run's notices reach the main thread. Status lines and progress
// go into a queue that the main thread drains: the worker posts a drain only
// when none is on its way, so it never waits for the window (an update must
// never delay an alert), and progress still queued is replaced by newer
// progress, so the latest position is shown, never an old one.
// The end of a run is queued after every earlier line and handed over with
// the rest of the queue while the worker waits: a waited hand-over may come
// before a posted drain, so it drains the queue itself, in order.
// The queue outlives the object: a drain that comes after the run ended finds
// it, and `wanted` (asked there) must not reach into the run.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velm {

class UpdateNotices {
 public:
  struct Hooks {
    std::function<void(const std::wstring&)> statusLine;
    std::function<void(const std::wstring&, int32_t, int32_t)> progress;
    std::function<void(bool noUpdates, bool failed)> finished;
    // Before the end of a run that changed database.db, even when the run is
    // no longer wanted (the file changed all the same).
    std::function<void()> databaseChanged;
    // Where a hand-over that failed with an exception is logged.
    std::function<void(const std::wstring&)> fault;
  };
  // Queues a function for the main thread and returns at once; false if it could not.
  using Post = std::function<bool(std::function<void()>)>;
  // Runs a function on the main thread and waits for it; false if it did not run.
  using HandOver = std::function<bool(const std::function<void()>&)>;
  // `wanted` is asked on the main thread before each notice (false once the
  // run was cancelled or superseded).
  UpdateNotices(Hooks hooks, Post post, HandOver handOver, std::function<bool()> wanted);
  UpdateNotices(const UpdateNotices&) = delete;
  UpdateNotices& operator=(const UpdateNotices&) = delete;

  void StatusLine(std::wstring text);
  void Progress(std::wstring text, int32_t position, int32_t maximum);
  // Delivers the end of the run after the queued lines and waits for it. With
  // `evenIfUnwanted`, a cancel that comes too late to stop the run (the new
  // database is in place) does not swallow the notice. `databaseChanged`
  // delivers Hooks::databaseChanged first, wanted or not.
  void Finished(bool noUpdates, bool failed, bool evenIfUnwanted = false, bool databaseChanged = false);
  // Forgets the queued lines; nothing is delivered any more but a database change.
  void Drop();

 private:
  struct Queue;
  void Push(int kind, std::wstring text, int32_t a, int32_t b);

  std::shared_ptr<Queue> queue_;
  Post post_;
  HandOver handOver_;
};

}  // namespace velm
