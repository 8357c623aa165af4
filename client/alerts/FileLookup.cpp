#include "client/alerts/FileLookup.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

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

// Shared by the main thread and the worker: whoever lets go last frees it,
// so a worker that finishes after the main thread stopped waiting writes
// only into memory that is still its own.
struct LookupState {
  std::mutex mutex;
  std::optional<FileLookup> result;
  UniqueHandle finished{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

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

std::optional<FileLookup> RunLookup(std::function<FileLookup()> work, std::chrono::milliseconds deadline) {
  if (runningLookups.load() >= kMaxStuckLookups) {
    LogMessage(L"Earlier lookups are still blocked; this one is skipped", kWhere);
    return std::nullopt;
  }
  auto state = std::make_shared<LookupState>();
  if (!state->finished) return std::nullopt;
  ++runningLookups;
  try {
    ui::WorkerThread::Start([state, work = std::move(work)](ui::WorkerThread&) {
      struct Count {
        ~Count() { --runningLookups; }
      } count;
      FileLookup found = work();
      {
        const std::lock_guard lock(state->mutex);
        state->result = std::move(found);
      }
      ::SetEvent(state->finished.get());
    });
  } catch (...) {
    --runningLookups;
    LogMessage(ui::ExceptionMessage(std::current_exception()), kWhere);
    return std::nullopt;
  }
  const DWORD waited = ::WaitForSingleObject(state->finished.get(), static_cast<DWORD>(deadline.count()));
  const std::lock_guard lock(state->mutex);
  if (waited != WAIT_OBJECT_0 || !state->result) return std::nullopt;
  return std::move(state->result);
}

std::optional<FileLookup> LookUpFile(std::wstring_view path, std::chrono::milliseconds deadline) {
  const std::wstring file(path);
  if (!IsPlainFilePath(file)) {
    LogMessage(L"Not a plain file path; no icon or description is read: \"" + file + L"\"", kWhere);
    return std::nullopt;
  }
  auto found = RunLookup([file] { return ReadIconAndVersion(file); }, deadline);
  if (!found) LogMessage(L"No icon or description in time for \"" + file + L"\"", kWhere);
  return found;
}

}  // namespace velm
