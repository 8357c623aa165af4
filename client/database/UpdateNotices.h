#pragma once
// How an update run's notices reach the main thread. Status lines and progress
// are queued and handed over by a helper thread, so a busy window never holds
// up the download; progress waiting in the queue is replaced by newer progress.
// The end of a run goes through the same queue, after every earlier line, and
// the worker waits until it has run.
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
  };
  // `handOver` runs a function on the main thread and waits for it; `wanted`
  // is asked there before each notice (false once the run was cancelled).
  UpdateNotices(Hooks hooks, std::function<bool(const std::function<void()>&)> handOver,
                std::function<bool()> wanted);
  ~UpdateNotices();  // ends the helper thread; lines still queued are dropped
  UpdateNotices(const UpdateNotices&) = delete;
  UpdateNotices& operator=(const UpdateNotices&) = delete;

  void StatusLine(std::wstring text);
  void Progress(std::wstring text, int32_t position, int32_t maximum);
  // Delivers the end of the run after the queued lines and waits for it. With
  // `evenIfUnwanted`, a cancel that comes too late to stop the run (the new
  // database is in place) does not swallow the notice.
  void Finished(bool noUpdates, bool failed, bool evenIfUnwanted = false);
  // Forgets the queued lines; nothing is delivered any more.
  void Drop();

 private:
  enum class Kind { Line, Progress, Finished };
  struct Notice {
    Kind kind;
    std::wstring text;
    int32_t a = 0, b = 0;
    bool forced = false;
  };
  void Push(Notice notice);
  void Deliver();

  Hooks hooks_;
  std::function<bool(const std::function<void()>&)> handOver_;
  std::function<bool()> wanted_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Notice> queue_;
  bool stopping_ = false;
  bool dropped_ = false;
  uint64_t finishedPushed_ = 0, finishedDone_ = 0;
  std::thread helper_;
};

}  // namespace velm
