#include "client/alerts/FileLookup.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "client/alerts/LookupPath.h"
#include "shared/Logger.h"
#include "shared/WinHandle.h"
#include "ui/ErrorReport.h"
#include "ui/WorkerThread.h"

namespace velm {
namespace {

constexpr wchar_t kWhere[] = L"LookUpFile";

// Lookups that block for good keep their threads; past this many the client
// stops starting new ones rather than pile up threads for a hostile service.
constexpr int kMaxStuckLookups = 4;
std::atomic<int> runningLookups{0};

// The shell's calls expect COM on the calling thread.
class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (initialised_) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

// The thread of the last finished lookup waits here for the next one, so a
// request does not wait for a thread to start. A thread whose lookup is stuck
// is not waiting; the next lookup then starts a thread of its own.
class IdleLookupThread {
 public:
  // Gives `job` to the waiting thread; false, with `job` untouched, when none waits.
  bool Hand(std::function<void()>& job) {
    const std::lock_guard lock(mutex_);
    if (!waiting_ || next_) return false;
    next_ = std::move(job);
    wake_.notify_one();
    return true;
  }

  // Called by a thread whose lookup has finished: the next job, or an empty
  // one when another thread waits already (this one then ends).
  std::function<void()> Wait() {
    std::unique_lock lock(mutex_);
    if (waiting_) return {};
    waiting_ = true;
    wake_.wait(lock, [this] { return next_ != nullptr; });
    waiting_ = false;
    return std::exchange(next_, nullptr);
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool waiting_ = false;
  std::function<void()> next_;
};

// Never destroyed: a thread may wait in it until the process ends.
IdleLookupThread& IdleThread() {
  static auto& idle = *new IdleLookupThread;
  return idle;
}

FileLookup ReadIconAndVersion(const std::wstring& path) {
  ComApartment com;
  FileLookup found;
  SHFILEINFOW shell{};
  if (::SHGetFileInfoW(path.c_str(), 0, &shell, sizeof shell, SHGFI_ICON) && shell.hIcon)
    found.icon.reset(shell.hIcon);
  found.infoRead = GetExeFileInfo(path, found.info);
  return found;
}

}  // namespace

// Shared by the main thread and the worker: whoever lets go last frees it,
// so a worker that finishes after the main thread stopped waiting writes
// only into memory that is still its own.
struct PendingLookup::State {
  std::mutex mutex;
  std::optional<FileLookup> result;
  UniqueHandle finished{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

PendingLookup::PendingLookup(std::function<FileLookup()> work, std::wstring file)
    : started_(std::chrono::steady_clock::now()), file_(std::move(file)) {
  if (runningLookups.load() >= kMaxStuckLookups) {
    LogMessage(L"Earlier lookups are still blocked; this one is skipped", kWhere);
    return;
  }
  auto state = std::make_shared<State>();
  if (!state->finished) return;
  ++runningLookups;
  std::function<void()> job = [state, work = std::move(work)] {
    struct Count {
      ~Count() { --runningLookups; }
    } count;
    FileLookup found = work();
    {
      const std::lock_guard lock(state->mutex);
      state->result = std::move(found);
    }
    ::SetEvent(state->finished.get());
  };
  try {
    if (!IdleThread().Hand(job)) {
      ui::WorkerThread::Start([job = std::move(job)](ui::WorkerThread&) mutable {
        for (; job; job = IdleThread().Wait()) job();
      });
    }
  } catch (...) {
    --runningLookups;
    LogMessage(ui::ExceptionMessage(std::current_exception()), kWhere);
    return;
  }
  state_ = std::move(state);
}

PendingLookup::~PendingLookup() = default;
PendingLookup::PendingLookup(PendingLookup&&) noexcept = default;
PendingLookup& PendingLookup::operator=(PendingLookup&&) noexcept = default;

std::optional<FileLookup> PendingLookup::Take(std::chrono::milliseconds deadline) {
  std::optional<FileLookup> found;
  if (const auto state = std::move(state_)) {
    using std::chrono::milliseconds;
    const auto elapsed =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started_);
    const auto left = std::max(deadline - elapsed, milliseconds(0));
    const DWORD waited = ::WaitForSingleObject(state->finished.get(), static_cast<DWORD>(left.count()));
    const std::lock_guard lock(state->mutex);
    if (waited == WAIT_OBJECT_0) found = std::move(state->result);
  }
  if (!found && !file_.empty()) LogMessage(L"No icon or description in time for \"" + file_ + L"\"", kWhere);
  return found;
}

std::optional<FileLookup> RunLookup(std::function<FileLookup()> work, std::chrono::milliseconds deadline) {
  return PendingLookup(std::move(work)).Take(deadline);
}

std::optional<PendingLookup> StartLookUp(std::wstring_view path) {
  const std::wstring file(path);
  if (!IsPlainFilePath(file)) {
    LogMessage(L"Not a plain file path; no icon or description is read: \"" + file + L"\"", kWhere);
    return std::nullopt;
  }
  return PendingLookup([file] { return ReadIconAndVersion(file); }, file);
}

std::optional<FileLookup> LookUpFile(std::wstring_view path, std::chrono::milliseconds deadline) {
  auto pending = StartLookUp(path);
  return pending ? pending->Take(deadline) : std::nullopt;
}

}  // namespace velm
