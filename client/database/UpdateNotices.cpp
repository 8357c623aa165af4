#include "client/database/UpdateNotices.h"

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace velm {
namespace {
enum Kind { kLine, kProgress, kFinished };
}  // namespace

// What the worker and the main thread share; the main thread's drains hold it.
struct UpdateNotices::Queue {
  struct Notice {
    int kind = kLine;
    std::wstring text;
    int32_t a = 0, b = 0;
    bool forced = false;
    bool changed = false;
  };

  Hooks hooks;
  std::function<bool()> wanted;
  std::mutex mutex;
  std::deque<Notice> notices;
  bool dropped = false;
  bool drainOnItsWay = false;  // a posted drain has not yet emptied the queue

  // Main thread. One notice at a time, so a hook that runs a message loop (a
  // box) and with it a later drain keeps the order. A hook's exception does
  // not swallow the notices after it; the first goes on to the caller.
  void Drain() {
    std::exception_ptr firstFault;
    for (;;) {
      Notice n;
      {
        std::lock_guard lock(mutex);
        if (notices.empty()) {
          drainOnItsWay = false;
          break;
        }
        n = std::move(notices.front());
        notices.pop_front();
      }
      try {
        Deliver(n);
      } catch (...) {
        if (!firstFault) firstFault = std::current_exception();
      }
    }
    if (firstFault) std::rethrow_exception(firstFault);
  }

  void Deliver(const Notice& n) const {
    switch (n.kind) {
      case kLine:
        if (wanted() && hooks.statusLine) hooks.statusLine(n.text);
        break;
      case kProgress:
        if (wanted() && hooks.progress) hooks.progress(n.text, n.a, n.b);
        break;
      default:
        if (n.changed && hooks.databaseChanged) hooks.databaseChanged();
        if ((n.forced || wanted()) && hooks.finished) hooks.finished(n.a != 0, n.b != 0);
        break;
    }
  }
};

UpdateNotices::UpdateNotices(Hooks hooks, Post post, HandOver handOver, std::function<bool()> wanted)
    : queue_(std::make_shared<Queue>()), post_(std::move(post)), handOver_(std::move(handOver)) {
  queue_->hooks = std::move(hooks);
  queue_->wanted = std::move(wanted);
}

void UpdateNotices::Push(int kind, std::wstring text, int32_t a, int32_t b) {
  bool postDrain = false;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->dropped) return;
    auto& notices = queue_->notices;
    // Progress not yet shown is out of date once newer progress is known.
    if (kind == kProgress && !notices.empty() && notices.back().kind == kProgress) {
      notices.back() = {kind, std::move(text), a, b};
    } else {
      notices.push_back({kind, std::move(text), a, b});
    }
    postDrain = !queue_->drainOnItsWay;
    queue_->drainOnItsWay = true;
  }
  if (!postDrain) return;
  bool posted = false;
  try {
    posted = post_([queue = queue_] { queue->Drain(); });
  } catch (...) {
    std::lock_guard lock(queue_->mutex);
    queue_->drainOnItsWay = false;
    throw;
  }
  if (!posted) {
    // The next notice tries again; the end of the run drains in any case.
    std::lock_guard lock(queue_->mutex);
    queue_->drainOnItsWay = false;
  }
}

void UpdateNotices::StatusLine(std::wstring text) { Push(kLine, std::move(text), 0, 0); }

void UpdateNotices::Progress(std::wstring text, int32_t position, int32_t maximum) {
  Push(kProgress, std::move(text), position, maximum);
}

void UpdateNotices::Finished(bool noUpdates, bool failed, bool evenIfUnwanted, bool databaseChanged) {
  {
    std::lock_guard lock(queue_->mutex);
    // After a drop the queue is empty: only the end of a run that changed the file comes.
    if (queue_->dropped && !databaseChanged) return;
    queue_->notices.push_back({kFinished, {}, noUpdates, failed, evenIfUnwanted, databaseChanged});
  }
  try {
    handOver_([queue = queue_] { queue->Drain(); });
  } catch (...) {
    if (queue_->hooks.fault) queue_->hooks.fault(L"The end of the update run could not be handed over");
  }
}

void UpdateNotices::Drop() {
  std::lock_guard lock(queue_->mutex);
  queue_->dropped = true;
  queue_->notices.clear();
}

}  // namespace velm
