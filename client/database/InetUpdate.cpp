#include "client/database/InetUpdate.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "client/database/DbAcceptance.h"
#include "client/database/DbSignatureFiles.h"
#include "client/database/UpdateFiles.h"
#include "client/database/UpdateHttp.h"
#include "client/database/UpdateNotices.h"
#include "shared/AppFolders.h"
#include "shared/DatabaseRunLock.h"
#include "shared/DecimalText.h"
#include "shared/FileLayer.h"
#include "shared/Logger.h"
#include "ui/ErrorReport.h"

namespace velm {
namespace {

// Runs are told apart by generation: creating a run supersedes every older one.
std::atomic<uint32_t> latestGeneration{0};
// Runs that were started and whose thread has not ended yet.
std::atomic<int> liveRuns{0};
// Held by a run's thread for its whole body: a new run touches no file before
// an older one has ended.
std::mutex runGate;

constexpr std::wstring_view kWhere = L"TInetUpdateThread.Execute";
// A signature file is read up to one byte past a record, so an oversized one
// fails its parse; a server may send a little more before the request ends.
constexpr uint64_t kMaxSignatureAnswer = 4096;

// Texts of ours are ASCII.
std::wstring Ascii(std::string_view text) { return std::wstring(text.begin(), text.end()); }
std::wstring FaultText(DbSigFault fault) { return Ascii(DbSigFaultText(fault)); }

}  // namespace

// The body of one run, with what lives only as long as it does.
class TInetUpdateThread::Run {
 public:
  explicit Run(TInetUpdateThread& t)
      : t_(t),
        notices_(
            {.statusLine = t.OnStatusLine,
             .progress = t.OnProgress,
             .finished = t.OnFinished,
             .databaseChanged = t.OnDatabaseChanged,
             .fault = [](const std::wstring& text) { LogMessage(text, kWhere); }},
            [&t](std::function<void()> fn) { return t.Queue(std::move(fn)); },
            [&t](const std::function<void()>& fn) { return t.Synchronize(fn); },
            // Asked on the main thread, maybe after this run ended: holds nothing of it.
            [generation = t.generation_, queryCancel = t.OnQueryCancel] {
              return generation == latestGeneration.load() && !(queryCancel && queryCancel());
            }),
        http_({.statusLine = [this](const std::wstring& text) { notices_.StatusLine(text); },
               .queryCancel = [this] { return Cancelled(); },
               .workBegin = [this](uint64_t size) { WorkBegin(size); },
               .work = [this](uint64_t done) { Work(done); },
               .workEnd = [this] { t_.workMax_ = 0; }},
              {.timeoutMs = static_cast<uint32_t>(t.target_.timeout.count()),
               .deadline = t.target_.requestDeadline}),
        files_(t.target_.dataFolder),
        acceptance_(0, t.target_.keys) {}

  void Execute();
  // Execute, and a fault that escapes it still ends the run with a notice.
  void ExecuteGuarded();

 private:
  bool Cancelled() const {
    if (t_.generation_ != latestGeneration.load()) return true;
    return t_.OnQueryCancel && t_.OnQueryCancel();
  }
  void WorkBegin(uint64_t size) { t_.workMax_ = static_cast<int32_t>(size & 0xffffffffu); }
  // The bar shows the whole run, not the transfer (RunProgress).
  void Work(uint64_t done) {
    if (t_.workMax_ != 0) {
      notices_.Progress(DownloadProgressText(currentFile_),
                        RunProgress(entry_, entryCount_, fetchingSignature_, done & 0xffffffffu,
                                    static_cast<uint32_t>(t_.workMax_)),
                        kRunProgressMax);
    }
  }
  void Fail(const std::wstring& why, UpdateFailure kind = UpdateFailure::Network) {
    LogMessage(why, kWhere);
    if (!t_.failed_ && t_.OnFailure) t_.OnFailure(kind, why);
    t_.failed_ = true;
    // Once database.db changed, the end is announced whatever else happened.
    notices_.Finished(false, true, t_.databaseChanged_, t_.databaseChanged_);
  }
  // Ends a run that saw its cancel: nothing more is written or delivered.
  void Abandon() {
    LogMessage(L"Update cancelled", kWhere);
    notices_.Drop();
    files_.RemoveAll();
  }
  // Waits for the machine's database run lock; false when the run ended instead.
  bool TakeRunLock();
  // Holding the lock: the files of runs cut short, then the installed version.
  void PrepareFolder();
  bool FetchAll(const std::vector<std::wstring>& entries);
  // The entry's signature file; nullopt when the request failed (`why` says how).
  std::optional<std::vector<uint8_t>> FetchSignature(const std::wstring& entry, std::wstring& why);
  std::optional<std::wstring> CheckAndFlush(uint64_t hashedSize);
  bool PutAllInPlace();

  // What the run decided for one download.
  struct Download {
    DbVerdictKind kind = DbVerdictKind::Refuse;
    std::vector<uint8_t> signature;
  };

  TInetUpdateThread& t_;
  // Released when the run's body ends, on the thread that took it.
  std::optional<DatabaseRunLock> lock_;
  UpdateNotices notices_;
  UpdateHttp http_;
  UpdateFiles files_;
  std::wstring currentFile_;
  // Which transfer of the run is under way: the list (no entry), or an
  // entry's signature or database.
  std::optional<std::size_t> entry_;
  std::size_t entryCount_ = 0;
  bool fetchingSignature_ = false;
  DbAcceptance acceptance_;
  std::vector<Download> downloads_;  // in list order, one per file of files_
};

bool TInetUpdateThread::Run::TakeRunLock() {
  const auto until = std::chrono::steady_clock::now() + t_.target_.lockWait;
  bool toldWaiting = false;
  for (;;) {
    // Short waits, so a cancel (a flag, not an event) ends the wait at once.
    DatabaseRunLock lock = DatabaseRunLock::Take(100);
    if (lock.status() == DatabaseRunLock::Status::Abandoned) {
      LogMessage(L"The last database run ended without releasing its lock; its leftovers are tidied now", kWhere);
    }
    if (lock) {
      lock_.emplace(std::move(lock));
      return true;
    }
    if (lock.status() == DatabaseRunLock::Status::Failed) {
      const std::wstring why = L"Update failed: the lock that keeps database updates apart cannot be opened (" +
                               ErrorText(static_cast<int32_t>(lock.error())) + L")";
      notices_.StatusLine(why);
      Fail(why, UpdateFailure::DataFolder);
      return false;
    }
    if (Cancelled()) {
      Abandon();
      return false;
    }
    if (std::chrono::steady_clock::now() >= until) {
      const std::wstring why =
          L"Update failed: another update of the threat database (another user's, or the installer's) is still "
          L"running; try again when it has ended";
      notices_.StatusLine(why);
      Fail(why, UpdateFailure::DataFolder);
      return false;
    }
    if (!toldWaiting) {
      notices_.StatusLine(L"Waiting for another update of the threat database to end...");
      toldWaiting = true;
    }
  }
}

void TInetUpdateThread::Run::PrepareFolder() {
  const std::wstring& folder = t_.target_.dataFolder;
  // Downloads of a run that the process's end cut short go now, before this
  // run makes its own.
  UpdateFiles::RemoveLeftovers(folder);
  // A run cut short between moving its database and moving its signature;
  // never to a version below what was accepted before.
  const InstalledDatabase before = ReadInstalledDatabase(folder, t_.target_.keys);
  const uint64_t floor = std::max(before.signedVersion, t_.target_.keptVersion);
  switch (RepairSignature(folder, t_.target_.keys, floor)) {
    case SignatureRepair::Completed:
      LogMessage(L"database.db.sig completed: an earlier run was cut short after moving its database", kWhere);
      break;
    case SignatureRepair::Discarded:
      LogMessage(L"Staged signatures that do not sign database.db at or above version " + DecimalText(floor) +
                     L" removed",
                 kWhere);
      break;
    case SignatureRepair::Nothing:
      break;
  }
  const InstalledDatabase installed = ReadInstalledDatabase(folder, t_.target_.keys);
  const uint64_t newFloor = std::max(installed.signedVersion, t_.target_.keptVersion);
  if (!installed.intact) {
    LogMessage(L"database.db is missing or not the one database.db.sig signs: a download of version " +
                   DecimalText(newFloor) + L" or newer repairs it",
               kWhere);
  }
  acceptance_ = DbAcceptance(newFloor, t_.target_.keys, installed.intact && installed.signedVersion == newFloor);
}

void TInetUpdateThread::Run::Execute() {
  // 0. One database run at a time on the machine, from the repair to the last move.
  if (!TakeRunLock()) return;
  PrepareFolder();
  // 1. The list.
  std::vector<uint8_t> body;
  const auto listFault = http_.Get({.url = t_.url_,
                                    .maxBytes = kMaxListBytes,
                                    .maxBytesText = L"the " + DecimalText(kMaxListBytes) + L" bytes of a list",
                                    .refuseHtml = false,
                                    .sink = [&](std::span<const uint8_t> chunk) {
                                      body.insert(body.end(), chunk.begin(), chunk.end());
                                      return true;
                                    }});
  if (http_.Cancelled() || Cancelled()) return Abandon();
  if (listFault) return Fail(L"List request failed: " + *listFault);
  // 3. An empty list: nothing to fetch.
  if (body.empty()) {
    t_.noUpdates_ = true;
    notices_.Finished(true, false);
    return;
  }
  if (LooksLikeHtml(body)) return Fail(L"List request failed: the server sent a web page");
  const std::optional<std::wstring> text = DecodeListBody(body);
  if (!text) return Fail(L"List request failed: the answer is not a list of names");
  // 4. Entries name files in the data folder: all must be plain names before any is fetched.
  const std::vector<std::wstring> entries = SplitFileList(*text);
  if (auto fault = FileListFault(entries)) return Fail(*fault);
  // 5. The files.
  if (!FetchAll(entries)) return;
  if (Cancelled()) return Abandon();
  // 6. Every listed database is the installed version: nothing to do.
  if (std::none_of(downloads_.begin(), downloads_.end(),
                   [](const Download& d) { return d.kind == DbVerdictKind::Accept; })) {
    files_.RemoveAll();
    LogMessage(L"The listed databases are the installed version " + DecimalText(acceptance_.CurrentVersion()),
               kWhere);
    t_.noUpdates_ = true;
    notices_.Finished(true, false);
    return;
  }
  // 7. From here the run is committed: each accepted download replaces
  // database.db in list order, renamed through the handle it was hashed and
  // checked through, and its signature follows it.
  if (!PutAllInPlace()) return;
  files_.RemoveAll();
  // 8. A cancel that comes now no longer swallows the notice: the new file is in place.
  notices_.Finished(false, false, /*evenIfUnwanted=*/true, /*databaseChanged=*/true);
}

bool TInetUpdateThread::Run::PutAllInPlace() {
  const std::wstring& folder = t_.target_.dataFolder;
  if (files_.Count() != downloads_.size()) {
    files_.RemoveAll();
    Fail(L"Update failed: a download is missing");
    return false;
  }
  // A file the run cannot write or move ends it here, before anything moved,
  // and says what is in the way.
  const auto blocked = [this](const std::wstring& why) {
    files_.RemoveAll();
    notices_.StatusLine(why);
    Fail(why, UpdateFailure::DataFolder);
    return false;
  };
  if (auto inTheWay = SignatureNameBlocked(folder)) return blocked(L"Update not put in place: " + *inTheWay);
  for (std::size_t i = 0; i < files_.Count(); ++i) {
    if (downloads_[i].kind != DbVerdictKind::Accept) continue;
    const std::wstring which = L"Download " + DecimalText(i + 1);
    StagedSignature staged;
    try {
      staged = StageSignature(folder, downloads_[i].signature);
    } catch (const TFileError& e) {
      return blocked(which + L" not put in place: cannot stage its signature: " + e.Text());
    }
    if (auto fault = files_.PutInPlace(i)) {
      DiscardStagedSignature(staged);
      files_.RemoveAll();
      Fail(which + L" not put in place: " + *fault, UpdateFailure::DataFolder);
      return false;
    }
    t_.databaseChanged_ = true;
    try {
      CommitSignature(folder, staged);
    } catch (const TFileError& e) {
      // The next run's start completes the move (RepairSignature).
      files_.RemoveAll();
      Fail(which + L" is in place, its signature not yet: " + e.Text(), UpdateFailure::DataFolder);
      return false;
    }
  }
  return true;
}

void TInetUpdateThread::Run::ExecuteGuarded() {
  try {
    Execute();
  } catch (...) {
    files_.RemoveAll();
    if (Cancelled() && !t_.databaseChanged_) return Abandon();
    Fail(L"Update failed: " + ui::ExceptionMessage(std::current_exception()));
  }
}

bool TInetUpdateThread::Run::FetchAll(const std::vector<std::wstring>& entries) {
  // Every file stays on disk until the last is checked: the run's total is bounded.
  uint64_t runBytes = 0;
  entryCount_ = entries.size();
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const std::wstring& entry = entries[index];
    entry_ = index;
    if (Cancelled()) {
      Abandon();
      return false;
    }
    // The signature first: a download that no trusted key signed is refused
    // before its bytes are fetched, and it may be no longer than signed.
    currentFile_ = entry + L".sig";
    fetchingSignature_ = true;
    std::wstring sigFault;
    const std::optional<std::vector<uint8_t>> signature = FetchSignature(entry, sigFault);
    currentFile_ = entry;
    fetchingSignature_ = false;
    if (http_.Cancelled() || Cancelled()) {
      Abandon();
      return false;
    }
    std::optional<std::wstring> fault;
    UpdateFailure kind = UpdateFailure::Refused;
    uint64_t signedSize = kMaxDownloadBytes;
    if (signature) {
      const DbSigParse parsed = ParseDbSignature(*signature);
      DbSigFault early = parsed.fault;
      if (early == DbSigFault::None) early = VerifyDbSignature(parsed.signature, t_.target_.keys);
      if (early != DbSigFault::None) {
        fault = L"refused: " + FaultText(early);
      } else {
        signedSize = parsed.signature.databaseSize;
      }
    } else {
      fault = L"refused: " + FaultText(DbSigFault::Missing) + L" (" + sigFault + L")";
    }
    Sha256Stream hash;
    if (!fault) {
      fault = files_.Create(entry);
      kind = UpdateFailure::DataFolder;
    }
    if (!fault) {
      kind = UpdateFailure::Network;
      const uint64_t limit = t_.target_.maxRunBytes;
      const uint64_t left = limit > runBytes ? limit - runBytes : 0;
      const uint64_t cap = std::min({kMaxDownloadBytes, left, signedSize});
      std::wstring capText;
      if (cap == left && left < kMaxDownloadBytes) {
        capText = L"the " + DecimalText(left) + L" bytes left of the run's " + DecimalText(limit) + L" bytes";
      } else if (cap == signedSize && signedSize < kMaxDownloadBytes) {
        capText = L"the " + DecimalText(signedSize) + L" bytes its signature names";
      } else {
        capText = L"the " + DecimalText(kMaxDownloadBytes) + L" bytes of a file";
      }
      fault = http_.Get({.url = ResolveEntryUrl(t_.url_, entry),
                         .maxBytes = cap,
                         .maxBytesText = capText,
                         .refuseHtml = true,
                         // Hashed as it arrives: the file is written only
                         // through this run's handle, which shares no writing.
                         .sink = [this, &runBytes, &hash](std::span<const uint8_t> chunk) {
                           runBytes += chunk.size();
                           hash.Update(chunk);
                           return files_.Write(chunk);
                         }});
    }
    if (http_.Cancelled() || Cancelled()) {
      Abandon();
      return false;
    }
    if (!fault) {
      const DbVerdict verdict = acceptance_.Judge(std::span<const uint8_t>(*signature), hash.Size(), hash.Digest());
      if (verdict.kind == DbVerdictKind::Refuse) {
        kind = UpdateFailure::Refused;
        fault = L"refused: " + FaultText(verdict.fault);
        if (verdict.fault == DbSigFault::NotNewer) {
          fault = *fault + L" (version " + DecimalText(verdict.version) + L", installed " +
                  DecimalText(acceptance_.CurrentVersion()) + L")";
        }
      } else {
        // Only what is to go in place is read as a database; a signed file
        // of the installed version is not.
        if (verdict.kind == DbVerdictKind::Accept) fault = CheckAndFlush(hash.Size());
        kind = UpdateFailure::DataFolder;
        downloads_.push_back({verdict.kind, *signature});
      }
    }
    if (fault) {
      // Nothing of a run with a failed file is put in place.
      files_.RemoveAll();
      const std::wstring why = L"File request " + entry + L" failed: " + *fault;
      if (kind == UpdateFailure::DataFolder) notices_.StatusLine(why);
      Fail(why, kind);
      Fail(L"Update failed", kind);
      return false;
    }
  }
  currentFile_.clear();
  return true;
}

std::optional<std::vector<uint8_t>> TInetUpdateThread::Run::FetchSignature(const std::wstring& entry,
                                                                         std::wstring& why) {
  std::vector<uint8_t> bytes;
  const auto fault = http_.Get({.url = ResolveEntryUrl(t_.url_, entry + L".sig"),
                                .maxBytes = kMaxSignatureAnswer,
                                .maxBytesText = {},
                                .refuseHtml = true,
                                .sink = [&bytes](std::span<const uint8_t> chunk) {
                                  const std::size_t room = kDbSignatureSize + 1 - bytes.size();
                                  bytes.insert(bytes.end(), chunk.begin(),
                                               chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
                                  return true;
                                }});
  if (fault) {
    why = *fault;
    return std::nullopt;
  }
  return bytes;
}

// The downloaded file stays open without write sharing until it is moved, so
// the bytes checked through its own handle are what will be put in place. (A
// view of the file instead of a copy kept while downloading: no second buffer
// of the file's size, which a 32-bit client may not find in one piece.)
std::optional<std::wstring> TInetUpdateThread::Run::CheckAndFlush(uint64_t hashedSize) {
  try {
    const std::unique_ptr<MappedFile> file = files_.MapLast(kMaxDownloadBytes);
    // The file holds what was hashed and nothing else.
    if (file->Bytes().size() != hashedSize) return L"the downloaded file is not the size that arrived";
    if (auto bad = t_.target_.check(file->Bytes())) return L"not a valid threat database: " + *bad;
  } catch (const TFileError& e) {
    return L"cannot read the downloaded file: " + e.Text();
  }
  if (!files_.Flush()) return L"cannot write the file through to the disk";
  return std::nullopt;
}

TInetUpdateThread::TInetUpdateThread(std::wstring url) : TInetUpdateThread(std::move(url), DefaultTarget()) {}

TInetUpdateThread::TInetUpdateThread(std::wstring url, Target target)
    : url_(std::move(url)), target_(std::move(target)), generation_(++latestGeneration) {}

TInetUpdateThread::~TInetUpdateThread() = default;

void TInetUpdateThread::Resume(std::unique_ptr<TInetUpdateThread> run) {
  ++liveRuns;
  try {
    ui::WorkerThread::Resume(std::move(run));
  } catch (...) {
    --liveRuns;
    throw;
  }
}

bool TInetUpdateThread::WaitUntilNoRun(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (liveRuns.load() != 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void TInetUpdateThread::Execute() {
  struct Live {
    ~Live() { --liveRuns; }
  } live;
  std::lock_guard gate(runGate);
  if (!target_.check) {
    LogMessage(L"No database check", kWhere);
    return;
  }
  try {
    Run(*this).ExecuteGuarded();
  } catch (...) {
    // The run's notice queue could not be made: the end of the run is handed
    // over directly, so no window waits for it for ever.
    LogMessage(L"Update failed: " + ui::ExceptionMessage(std::current_exception()), kWhere);
    failed_ = true;
    const bool wanted = generation_ == latestGeneration.load() && !(OnQueryCancel && OnQueryCancel());
    Synchronize([this, wanted] {
      if (databaseChanged_ && OnDatabaseChanged) OnDatabaseChanged();
      if ((wanted || databaseChanged_) && OnFinished) OnFinished(false, true);
    });
  }
}

std::wstring UserDateText(double oleDate) {
  wchar_t separator[8] = L".";
  if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) == 0) {
    separator[0] = L'.', separator[1] = 0;
  }
  return FormatUserDate(oleDate, separator);
}

}  // namespace velm
