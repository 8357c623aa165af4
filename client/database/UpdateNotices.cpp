#include "client/database/UpdateNotices.h"

#include <utility>
#include <vector>

namespace velm {

UpdateNotices::UpdateNotices(Hooks hooks, std::function<bool(const std::function<void()>&)> handOver,
                             std::function<bool()> wanted, std::chrono::milliseconds gap)
    : hooks_(std::move(hooks)), handOver_(std::move(handOver)), wanted_(std::move(wanted)), gap_(gap) {
  helper_ = std::thread([this] { Deliver(); });
}

UpdateNotices::~UpdateNotices() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  helper_.join();
}

void UpdateNotices::Push(Notice notice) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (dropped_) return;
    // Progress not yet shown is out of date once newer progress is known.
    if (notice.kind == Kind::Progress && !queue_.empty() && queue_.back().kind == Kind::Progress) {
      queue_.back() = std::move(notice);
    } else {
      queue_.push_back(std::move(notice));
    }
    // Waking a thread costs the download a system call: only an idle helper is woken.
    wake = helperIdle_;
    helperIdle_ = false;
  }
  if (wake) changed_.notify_all();
}

void UpdateNotices::StatusLine(std::wstring text) { Push({Kind::Line, std::move(text)}); }

void UpdateNotices::Progress(std::wstring text, int32_t position, int32_t maximum) {
  Push({Kind::Progress, std::move(text), position, maximum});
}

void UpdateNotices::Finished(bool noUpdates, bool failed, bool evenIfUnwanted, bool databaseChanged) {
  const Notice end{Kind::Finished, {}, noUpdates, failed, evenIfUnwanted, databaseChanged};
  std::unique_lock lock(mutex_);
  if (dropped_ && !databaseChanged) return;
  if (!dropped_ && !helperGone_) {
    queue_.push_back(end);
    const uint64_t mine = ++finishedPushed_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return finishedDone_ >= mine || stopping_ || helperGone_; });
    if (finishedDone_ >= mine || stopping_) return;
  }
  // No helper to hand it over (or the run's lines were dropped): this thread does.
  lock.unlock();
  try {
    handOver_([&] { Run(end); });
  } catch (...) {
    if (hooks_.fault) hooks_.fault(L"The end of the update run could not be handed over");
  }
}

void UpdateNotices::Run(const Notice& n) {
  switch (n.kind) {
    case Kind::Line:
      if (wanted_() && hooks_.statusLine) hooks_.statusLine(n.text);
      break;
    case Kind::Progress:
      if (wanted_() && hooks_.progress) hooks_.progress(n.text, n.a, n.b);
      break;
    case Kind::Finished:
      if (n.changed && hooks_.databaseChanged) hooks_.databaseChanged();
      if ((n.forced || wanted_()) && hooks_.finished) hooks_.finished(n.a != 0, n.b != 0);
      break;
  }
}

void UpdateNotices::Drop() {
  {
    std::lock_guard lock(mutex_);
    dropped_ = true;
    for (const Notice& n : queue_) {
      if (n.kind == Kind::Finished) ++finishedDone_;
    }
    queue_.clear();
  }
  changed_.notify_all();
}

void UpdateNotices::Deliver() {
  try {
    DeliverLoop();
  } catch (...) {
    // An exception here would end the whole client: log it and end the helper.
    // A run's end still waiting is handed over by its worker (Finished).
    if (hooks_.fault) {
      try {
        hooks_.fault(L"The update notices stopped after a fault");
      } catch (...) {
      }
    }
    std::lock_guard lock(mutex_);
    helperGone_ = true;
    queue_.clear();
    changed_.notify_all();
  }
}

void UpdateNotices::DeliverLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    helperIdle_ = queue_.empty();
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    helperIdle_ = false;
    if (stopping_) return;
    std::vector<Notice> batch(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    lock.unlock();
    handOver_([&] {
      for (const Notice& n : batch) Run(n);
    });
    lock.lock();
    for (const Notice& n : batch) {
      if (n.kind == Kind::Finished) ++finishedDone_;
    }
    changed_.notify_all();
    // Lines and progress gather until the gap is over; the end of a run does not wait.
    changed_.wait_for(lock, gap_, [&] { return stopping_ || finishedPushed_ > finishedDone_; });
  }
}

}  // namespace velm
