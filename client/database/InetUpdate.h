#pragma once
// One online update run of the threat database on a worker thread: the list
// request to the update server, one file request per listed entry, and the
// replacement of database.db in the data folder. The thread frees itself.
// Each listed file comes with its signature `<name>.sig`; only a database
// that is signed by a trusted key, signs exactly the bytes downloaded and is
// newer than the installed one goes in, followed by its signature as
// database.db.sig (DbAcceptance, DbSignatureFiles). A refused one fails the
// run; one of the installed version counts as "no updates".
//
// Use (main thread; the wizard's NextButtonClick does this with hooks that
// reach the window only while it exists):
//   auto run = std::make_unique<TInetUpdateThread>(UpdateListUrl(UserDateText(config.LastUpdate())));
//   run->OnQueryCancel = [&cancelled] { return cancelled.load(); };
//   run->OnStatusLine = [](const std::wstring& text) { /* add a log line */ };
//   run->OnProgress = [](const std::wstring& text, int32_t position, int32_t maximum) { /* ... */ };
//   run->OnFinished = [](bool noUpdates, bool failed) { /* show the end page */ };
//   run->OnDatabaseChanged = [&link] { link.SendToServer(u"DB_UPDATED"); };
//   TInetUpdateThread::Resume(std::move(run));
//
// Where the hooks run:
// - OnQueryCancel: on the worker (before each chunk, and every 100 ms while
//   a request waits) and on the main thread before each notice, so it must
//   be quick and safe on any thread (an atomic flag, or one behind a lock).
// - OnProgress(text, position, maximum): the text names the file being
//   fetched; position of maximum (kRunProgressMax) is where the whole run
//   stands (RunProgress), so the bar never shows the end before the run's
//   last transfer.
// - OnStatusLine, OnProgress: on the main thread, in order, without holding up
//   the download: the worker queues them and posts the main thread a drain of
//   the queue (never waiting for it); progress that is still queued is replaced
//   by newer progress, so the latest position is shown, never an old one.
// - OnFinished(noUpdates, failed): on the main thread after every earlier
//   line, while the worker waits for it to return (the message box of the
//   wizard may stay up as long as the user likes).
//   (true, false)  = the list was empty, or every listed database is the
//   installed version: nothing was written;
//   (false, false) = success, the last listed file is now database.db;
//   (false, true)  = failure; database.db is what it was before the run (or,
//   when a move over it failed after an earlier entry's, that earlier
//   complete and checked entry).
//   A failed file request delivers (false, true) at once and again at the end.
//   Every run that is not cancelled ends with one of these, also after a fault
//   of its own (an allocation that fails, a helper thread that cannot start).
// - OnFailure(why, detail): on the worker, before the first OnFinished that
//   reports a failure, with what kind of failure it was (the wizard's error
//   page says it) and the logged reason; quick and safe on any thread.
// - OnDatabaseChanged(): on the main thread, once, before the last
//   OnFinished, when the run changed database.db: after success, and after a
//   failure when an earlier entry had gone in. It comes even when the run was
//   cancelled or superseded meanwhile (the file changed all the same), and
//   OnFinished then comes too.
// One database run at a time on the machine: a run holds DatabaseRunLock from
// its start-up repair to its end, waiting at most Target::lockWait for it.
// A cancelled run (OnQueryCancel true, or a newer run created) delivers
// nothing further and leaves no file of its own behind. Creating a new run
// supersedes every older one: a line an older run still had queued is dropped,
// and the new run touches no file until the older thread has ended.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "client/database/DbSignature.h"
#include "client/database/UpdateList.h"
#include "client/database/UpdateWizard.h"
#include "ui/WorkerThread.h"

namespace velm {

class TInetUpdateThread : public ui::WorkerThread {
 public:
  using QueryCancelHook = std::function<bool()>;
  using StatusLineHook = std::function<void(const std::wstring& text)>;
  using ProgressHook = std::function<void(const std::wstring& text, int32_t position, int32_t maximum)>;
  using FinishedHook = std::function<void(bool noUpdates, bool failed)>;
  using DatabaseChangedHook = std::function<void()>;
  using FailureHook = std::function<void(UpdateFailure why, const std::wstring& detail)>;
  // nullopt when `bytes` load as a threat database, else the reason they do not.
  using DatabaseCheck = std::function<std::optional<std::wstring>(std::span<const uint8_t> bytes)>;

  // Where a run puts its files and how it checks a download before it may
  // replace database.db. The default is DataFolder() and the Database unit's check.
  struct Target {
    std::wstring dataFolder;  // ends in a backslash
    DatabaseCheck check;
    // Connect and receive limit of each request: a server that goes silent
    // fails the request instead of holding the run (and the next) forever.
    std::chrono::milliseconds timeout{30000};
    // Limit of one whole request, redirects included: a server that sends a
    // byte now and then is never silent long enough for `timeout`.
    std::chrono::milliseconds requestDeadline{std::chrono::minutes(5)};
    // What all files of one run may hold together (each stays on disk until
    // the last is checked).
    uint64_t maxRunBytes = kMaxRunBytes;
    // The keys a download's signature must name; the installed version is
    // read from database.db.sig against them.
    std::span<const TDbKey> keys = TrustedDatabaseKeys();
    // The highest version the client accepted before (kept in its settings):
    // nothing older goes in, even when database.db.sig is gone.
    uint64_t keptVersion = 0;
    // How long a run waits for another database run on the machine (another
    // session's client, the installer) before it fails; a cancel ends the wait.
    std::chrono::milliseconds lockWait{std::chrono::minutes(2)};
  };
  static Target DefaultTarget();

  // `url` is the whole list request URL (UpdateListUrl). Created suspended:
  // set the hooks, then Resume. Construct on the main thread.
  explicit TInetUpdateThread(std::wstring url);
  TInetUpdateThread(std::wstring url, Target target);
  ~TInetUpdateThread() override;

  QueryCancelHook OnQueryCancel;
  StatusLineHook OnStatusLine;
  ProgressHook OnProgress;
  FinishedHook OnFinished;
  DatabaseChangedHook OnDatabaseChanged;
  FailureHook OnFailure;

  // Starts the run; the thread owns the object from here on. Nobody waits for
  // it, stops it or frees it from outside; OnQueryCancel is the only brake.
  static void Resume(std::unique_ptr<TInetUpdateThread> run);

  // True once no run's thread is alive (tests and benchmarks; the client
  // never waits). Gives up after `timeout`.
  static bool WaitUntilNoRun(std::chrono::milliseconds timeout);

  // State of the run, as the worker sees it.
  const std::wstring& Url() const noexcept { return url_; }
  int32_t WorkMax() const noexcept { return workMax_; }
  bool NoUpdates() const noexcept { return noUpdates_; }
  bool Failed() const noexcept { return failed_; }
  bool DatabaseChanged() const noexcept { return databaseChanged_; }

 protected:
  void Execute() override;

 private:
  class Run;
  friend class Run;

  std::wstring url_;
  Target target_;
  uint32_t generation_;
  int32_t workMax_ = 0;
  bool noUpdates_ = false;
  bool failed_ = false;
  bool databaseChanged_ = false;
};

// The locale's decimal separator applied to FormatUserDate (main thread or any).
std::wstring UserDateText(double oleDate);

}  // namespace velm
