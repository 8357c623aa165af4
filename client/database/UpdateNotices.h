#pragma once
// How an update run's notices reach the main thread. Status lines and progress
// are queued and handed over by a helper thread, so a busy window never holds
// up the download; progress waiting in the queue is replaced by newer progress,
// and hand-overs come at most every `gap` (each one costs the download a
// thread switch, and no eye sees more than a few per second).
// The end of a run goes through the same queue, after every earlier line, and
// the worker waits until it has run. A fault of the helper thread is logged
// and ends it; the end of the run is then handed over by the worker itself.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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
    // Where faults of the helper thread are logged.
    std::function<void(const std::wstring&)> fault;
  };
  // `handOver` runs a function on the main thread and waits for it; `wanted`
  // is asked there before each notice (false once the run was cancelled).
  UpdateNotices(Hooks hooks, std::function<bool(const std::function<void()>&)> handOver,
                std::function<bool()> wanted, std::chrono::milliseconds gap = std::chrono::milliseconds(50));
  ~UpdateNotices();  // ends the helper thread; lines still queued are dropped
  UpdateNotices(const UpdateNotices&) = delete;
  UpdateNotices& operator=(const UpdateNotices&) = delete;

  void StatusLine(std::wstring text);
  void Progress(std::wstring text, int32_t position, int32_t maximum);
  // Delivers the end of the run after the queued lines and waits for it. With
  // `evenIfUnwanted`, a cancel that comes too late to stop the run (the new
  // database is in place) does not swallow the notice. `databaseChanged`
  // delivers Hooks::databaseChanged first, wanted or not.
  void Finished(bool noUpdates, bool failed, bool evenIfUnwanted = false, bool databaseChanged = false);
  // Forgets the queued lines; nothing is delivered any more.
  void Drop();

 private:
  enum class Kind { Line, Progress, Finished };
  struct Notice {
    Kind kind;
    std::wstring text;
    int32_t a = 0, b = 0;
    bool forced = false;
    bool changed = false;
  };
  void Push(Notice notice);
  void Deliver();
  void DeliverLoop();
  void Run(const Notice& n);

  Hooks hooks_;
  std::function<bool(const std::function<void()>&)> handOver_;
  std::function<bool()> wanted_;
  std::chrono::milliseconds gap_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Notice> queue_;
  bool stopping_ = false;
  bool dropped_ = false;
  bool helperIdle_ = false;  // the helper waits for work (not for the gap to end)
  bool helperGone_ = false;  // ended by a fault
  uint64_t finishedPushed_ = 0, finishedDone_ = 0;
  std::thread helper_;
};

}  // namespace velm
