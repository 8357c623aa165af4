#pragma once
// The icon and the version block of a program named by the service, read off
// the main thread: a path can block an open or a read for good (a pipe that
// never answers, a stalled share), and the main thread must answer the user
// and the service meanwhile. It waits a short time; a lookup that is late
// goes on alone and its results are dropped.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/alerts/ExeExtendedInfo.h"
#include "ui/Handles.h"

namespace velm {

// How long the main thread waits for one lookup.
inline constexpr std::chrono::milliseconds kLookupDeadline{1000};

struct FileLookup {
  ui::UniqueIcon icon;  // the shell's icon of the file; null when it has none
  TFileInfo info;       // filled when infoRead
  bool infoRead = false;
};

// A lookup that runs on its worker while the caller goes on; Take waits for it.
class PendingLookup {
 public:
  // Starts `work` on a worker thread now; refused (Take gives nullopt) when
  // too many earlier lookups are still stuck. A lookup that gives nothing is
  // logged with `file`, where one is named.
  explicit PendingLookup(std::function<FileLookup()> work, std::wstring file = {});
  ~PendingLookup();
  PendingLookup(PendingLookup&&) noexcept;
  PendingLookup& operator=(PendingLookup&&) noexcept;

  // The result if the work finished within `deadline` of its start; nullopt
  // otherwise, and the work goes on alone. The first call takes the result.
  std::optional<FileLookup> Take(std::chrono::milliseconds deadline);

 private:
  struct State;
  std::shared_ptr<State> state_;  // null when refused or taken
  std::chrono::steady_clock::time_point started_;
  std::wstring file_;
};

// Starts looking the file up; nullopt when the path is not a plain file path
// (see IsPlainFilePath), which is never opened. Main thread.
std::optional<PendingLookup> StartLookUp(std::wstring_view path);

// Looks the file up within `deadline`. nullopt when the path is not a plain
// file path, the lookup did not finish in time, or too many earlier ones are
// still stuck. Main thread.
std::optional<FileLookup> LookUpFile(std::wstring_view path,
                                     std::chrono::milliseconds deadline = kLookupDeadline);

// The waiting part of LookUpFile, for any work: runs `work` on a worker
// thread and returns its result if it finished within `deadline`.
std::optional<FileLookup> RunLookup(std::function<FileLookup()> work, std::chrono::milliseconds deadline);

}  // namespace velm
