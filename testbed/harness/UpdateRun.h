#pragma once
// What the update-run tests share: the local update server's folder (started
// by with-update-server.sh, reached through WinINet's proxy setting), a data
// folder of the test's own, and one run of TInetUpdateThread with every notice
// recorded on the main thread.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/database/InetUpdate.h"
#include "testbed/support/MainThreadPump.h"
#include "tools/velmdb/DbSigner.h"
#include "ui/Application.h"

namespace velm::test {

// The server's folder (list, files\, faults, requests.log) as Wine sees it.
class UpdateServerFolder {
 public:
  UpdateServerFolder();  // from VELM_UPDATE_ROOT and VELM_UPDATE_PORT
  int Port() const { return port_; }
  void SetList(const std::string& body) const;
  // Serves `bytes` as NAME and, signed with the tree's test key at a version
  // newer than any signed before in this process, as NAME.sig; the version.
  uint64_t SetFile(const std::string& name, const std::string& bytes) const;
  // The files behind the signature fault modes for NAME.sig (sigs/ in the
  // server's folder): another key under the test key's id, the test key over
  // `bytes` with one byte changed, and the test key at version `older`.
  void SetSignatureFaults(const std::string& name, const std::string& bytes, uint64_t older) const;
  // Serves `bytes` as NAME without a signature (any old NAME.sig goes).
  void SetUnsignedFile(const std::string& name, const std::string& bytes) const;
  void SetFaults(const std::string& lines) const;  // "NAME MODE" per line
  std::string File(const std::string& name) const;
  std::wstring FilesFolder() const { return root_ + L"files\\"; }
  void ClearRequests() const;
  std::vector<std::string> Requests() const;  // request lines so far
  void ClearClosed() const;
  std::vector<std::string> Closed() const;  // request lines of trickled answers that ended

 private:
  std::wstring root_;
  int port_ = 0;
};

// Points WinINet of this prefix at the server and puts the old values back.
class ProxyScope {
 public:
  explicit ProxyScope(int port);
  ~ProxyScope();

 private:
  std::optional<DWORD> oldEnable_;
  std::optional<std::wstring> oldServer_;
};

// A fresh data folder holding database.db; removed with everything in it.
class DataFolderScope {
 public:
  explicit DataFolderScope(const std::string& database);
  ~DataFolderScope();
  const std::wstring& Path() const { return path_; }  // ends in a backslash
  std::vector<std::wstring> Names() const;            // file names in it, sorted
  std::string Database() const;
  std::string Signature() const;  // database.db.sig; empty when there is none
  void Write(const std::wstring& name, const std::string& bytes) const;

 private:
  std::wstring path_;
};

// Database signatures made with the test tree's key (VELM_DB_TEST_KEY, the
// private key file velmdb keygen made at build time).
// Versions newer than any handed out before in this process (Unix seconds of
// the first call, then one more each time).
uint64_t NextTestVersion();
const dbsigner::KeyPair& TestKey();
// The signature record of `bytes` at `version`, signed with the test key.
std::string SignTestDatabase(const std::string& bytes, uint64_t version);

// A test database: what the injected check accepts. The real loader's check is
// tested with files the database tool makes.
std::string TestDatabase(char tag, std::size_t size);
std::optional<std::wstring> CheckTestDatabase(std::span<const uint8_t> bytes);

struct RunRecord {
  std::vector<std::wstring> lines;
  struct Progress {
    std::wstring text;
    int32_t position, maximum;
  };
  std::vector<Progress> progress;
  std::vector<std::pair<bool, bool>> finished;
  int offMainThread = 0;
  int databaseChanged = 0;
  // What OnFailure said (on the worker; read once the run has ended).
  std::optional<UpdateFailure> failure;
  std::wstring failureDetail;
};

// One run; the hooks record on the main thread.
class UpdateRun {
 public:
  UpdateRun(std::wstring url, TInetUpdateThread::Target target);
  // Starts the run; `onProgress` may set the cancel flag.
  void Start(std::function<void(const RunRecord::Progress&)> onProgress = {});
  std::atomic<bool>& CancelFlag() { return *cancel_; }
  const RunRecord& Record() const { return *record_; }

 private:
  std::unique_ptr<TInetUpdateThread> thread_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<RunRecord> record_ = std::make_shared<RunRecord>();
};

// Handles messages until no run's thread is alive.
bool PumpUntilNoRun(ui::Application& app, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace velm::test
