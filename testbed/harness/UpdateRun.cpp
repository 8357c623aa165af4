/*
 * Prepares what an update run needs and records what the run reports. UpdateServerFolder writes
 * the files a local server serves into a folder that Wine reaches through Z:, and signs databases
 * with a test key read from an environment path. ProxyScope points the current user's WinINet
 * proxy at that server and restores the earlier values when it is destroyed. DataFolderScope gives
 * each test its own temporary folder. UpdateRun installs hooks on a TInetUpdateThread that append
 * to a shared RunRecord, then passes the thread to Resume; after that, only the shared record and
 * the cancel flag remain reachable.
 */
#include "testbed/harness/UpdateRun.h"

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "client/database/DbSignature.h"
#include "testbed/support/TestSupport.h"
#include "tools/velmdb/DbSigner.h"

namespace velm::test {
namespace fs = std::filesystem;
namespace {

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kTestMagic[] = "VELMTESTDB";

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  // An empty value is rejected just like an unset one.
  if (!value || !*value)
    throw std::runtime_error(std::string(name) + " is not set: run through with-update-server.sh");
  return value;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked after writing, so a failure to open and a failure to write both
  // throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  // A file that cannot be opened streams nothing, so the result is an empty string.
  all << in.rdbuf();
  return all.str();
}

}  // namespace

UpdateServerFolder::UpdateServerFolder() {
  // The server runs on the Linux side; Wine shows its folder under Z:.
  std::wstring unixRoot = Widen(EnvText("VELM_UPDATE_ROOT"));
  std::replace(unixRoot.begin(), unixRoot.end(), L'/', L'\\');
  root_ = L"Z:" + unixRoot + L"\\";
  // std::stoi throws if the port text is not a number.
  port_ = std::stoi(EnvText("VELM_UPDATE_PORT"));
}

void UpdateServerFolder::SetList(const std::string& body) const { WriteBytes(root_ + L"list", body); }

uint64_t UpdateServerFolder::SetFile(const std::string& name, const std::string& bytes) const {
  // Each call takes a fresh, higher version, so the latest file set outranks every earlier
  // signature.
  const uint64_t version = NextTestVersion();
  WriteBytes(root_ + L"files\\" + Widen(name), bytes);
  WriteBytes(root_ + L"files\\" + Widen(name) + L".sig", SignTestDatabase(bytes, version));
  return version;
}

void UpdateServerFolder::SetSignatureFaults(const std::string& name, const std::string& bytes,
                                            uint64_t older) const {
  const std::wstring sigs = root_ + L"sigs\\";
  const std::wstring file = Widen(name) + L".sig";
  // Each fault mode gets its own subfolder, and every subfolder holds the same NAME.sig file name.
  for (const wchar_t* kind : {L"other-key", L"wrong-hash", L"older"}) fs::create_directories(sigs + kind);
  const uint64_t version = NextTestVersion();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // A freshly generated pair carries the test key's id, so the record names the expected key but
  // was signed by a different one.
  const dbsigner::KeyPair other = dbsigner::GenerateKeyPair(TestKey().id);
  const auto otherRecord = SerializeDbSignature(dbsigner::SignDatabase({data, bytes.size()}, version, other));
  WriteBytes(sigs + L"other-key\\" + file, std::string(otherRecord.begin(), otherRecord.end()));
  std::string changed = bytes;
  // This flips bit 0x20 of the middle byte, for example byte 5 of a 10-byte database, so the
  // signed hash no longer matches the served bytes.
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x20);
  WriteBytes(sigs + L"wrong-hash\\" + file, SignTestDatabase(changed, version));
  // This one uses the same key and bytes, differing only in the version.
  WriteBytes(sigs + L"older\\" + file, SignTestDatabase(bytes, older));
}

void UpdateServerFolder::SetUnsignedFile(const std::string& name, const std::string& bytes) const {
  WriteBytes(root_ + L"files\\" + Widen(name), bytes);
  std::error_code ignored;
  // The error_code overload makes a missing signature file a no-op instead of an exception.
  fs::remove(root_ + L"files\\" + Widen(name) + L".sig", ignored);
}

std::string UpdateServerFolder::File(const std::string& name) const {
  return ReadBytes(root_ + L"files\\" + Widen(name));
}

void UpdateServerFolder::SetFaults(const std::string& lines) const { WriteBytes(root_ + L"faults", lines); }

void UpdateServerFolder::ClearRequests() const {
  std::error_code ignored;
  fs::remove(root_ + L"requests.log", ignored);
}

std::vector<std::string> UpdateServerFolder::Requests() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(root_ + L"requests.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void UpdateServerFolder::ClearClosed() const {
  std::error_code ignored;
  fs::remove(root_ + L"closed.log", ignored);
}

std::vector<std::string> UpdateServerFolder::Closed() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(root_ + L"closed.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ProxyScope::ProxyScope(int port) {
  HKEY key = nullptr;
  // RegCreateKeyExW opens the key if it exists and creates it otherwise.
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot open Internet Settings");
  }
  DWORD enable = 0, size = sizeof(enable);
  // When ProxyEnable is absent, oldEnable_ stays empty, and the destructor then deletes the value
  // instead of restoring it.
  if (::RegQueryValueExW(key, L"ProxyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&enable), &size) ==
      ERROR_SUCCESS) {
    oldEnable_ = enable;
  }
  wchar_t server[512] = {};
  // The buffer is zero-filled and one character is held back, so the string read back is
  // terminated even if the stored data lacks a terminator.
  size = sizeof(server) - sizeof(wchar_t);
  if (::RegQueryValueExW(key, L"ProxyServer", nullptr, nullptr, reinterpret_cast<BYTE*>(server), &size) ==
      ERROR_SUCCESS) {
    oldServer_ = server;
  }
  const DWORD one = 1;
  const std::wstring address = L"127.0.0.1:" + std::to_wstring(port);
  ::RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
  ::RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(address.c_str()),
                   static_cast<DWORD>((address.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

ProxyScope::~ProxyScope() {
  HKEY key = nullptr;
  // If the key cannot be opened, the proxy values are left as the constructor set them.
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  if (oldEnable_) {
    ::RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*oldEnable_),
                     sizeof(DWORD));
  } else {
    ::RegDeleteValueW(key, L"ProxyEnable");
  }
  if (oldServer_) {
    ::RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(oldServer_->c_str()),
                     static_cast<DWORD>((oldServer_->size() + 1) * sizeof(wchar_t)));
  } else {
    ::RegDeleteValueW(key, L"ProxyServer");
  }
  ::RegCloseKey(key);
}

DataFolderScope::DataFolderScope(const std::string& database) {
  static int counter = 0;
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + L"velm-update-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter) + L"\\";
  fs::create_directories(path_);
  WriteBytes(path_ + L"database.db", database);
}

DataFolderScope::~DataFolderScope() {
  std::error_code ignored;
  // Removal reports errors through error_code, so the destructor does not throw.
  fs::remove_all(path_, ignored);
}

std::vector<std::wstring> DataFolderScope::Names() const {
  std::vector<std::wstring> names;
  for (const auto& item : fs::directory_iterator(path_)) names.push_back(item.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

std::string DataFolderScope::Database() const { return ReadBytes(path_ + L"database.db"); }

std::string DataFolderScope::Signature() const { return ReadBytes(path_ + L"database.db.sig"); }

void DataFolderScope::Write(const std::wstring& name, const std::string& bytes) const {
  WriteBytes(path_ + name, bytes);
}

uint64_t NextTestVersion() {
  // The counter is initialized from the clock on the first call only: if that call happens at
  // second T, calls return T+1, T+2, and so on.
  static uint64_t last = static_cast<uint64_t>(std::time(nullptr));
  return ++last;
}

const dbsigner::KeyPair& TestKey() {
  // The key is parsed once, on first use, and every later call returns the same object.
  static const dbsigner::KeyPair key = [] {
    std::wstring path = Widen(EnvText("VELM_DB_TEST_KEY"));
    std::replace(path.begin(), path.end(), L'/', L'\\');
    // The Linux path from the environment is turned into its Wine form under Z:.
    return dbsigner::ParsePrivateKey(ReadBytes(L"Z:" + path));
  }();
  return key;
}

std::string SignTestDatabase(const std::string& bytes, uint64_t version) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto record = SerializeDbSignature(dbsigner::SignDatabase({data, bytes.size()}, version, TestKey()));
  return std::string(record.begin(), record.end());
}

std::string TestDatabase(char tag, std::size_t size) {
  std::string bytes = kTestMagic;
  bytes += tag;
  while (bytes.size() < size) bytes += static_cast<char>('a' + bytes.size() % 26);
  return bytes;
}

std::optional<std::wstring> CheckTestDatabase(std::span<const uint8_t> bytes) {
  const std::string_view magic = kTestMagic;
  // Only the magic prefix is checked; nullopt means the database is accepted, and a message means
  // it is refused.
  if (bytes.size() < magic.size() || !std::equal(magic.begin(), magic.end(), bytes.begin())) {
    return L"no test database";
  }
  return std::nullopt;
}

UpdateRun::UpdateRun(std::wstring url, TInetUpdateThread::Target target)
    : thread_(std::make_unique<TInetUpdateThread>(std::move(url), std::move(target))) {}

void UpdateRun::Start(std::function<void(const RunRecord::Progress&)> onProgress) {
  // The calling thread counts as the main thread for the offMainThread check.
  const DWORD mainThread = ::GetCurrentThreadId();
  // The hooks hold their own shared owners, so the record and the flag outlive this object while
  // the thread still runs.
  auto record = record_;
  auto cancel = cancel_;
  auto onMain = [record, mainThread] {
    if (::GetCurrentThreadId() != mainThread) ++record->offMainThread;
  };
  // The flag is read atomically, so it can be set from any thread, including from onProgress.
  thread_->OnQueryCancel = [cancel] { return cancel->load(); };
  thread_->OnStatusLine = [record, onMain](const std::wstring& text) {
    onMain();
    record->lines.push_back(text);
  };
  thread_->OnProgress = [record, onMain, onProgress](const std::wstring& text, int32_t position,
                                                     int32_t maximum) {
    onMain();
    record->progress.push_back({text, position, maximum});
    // onProgress receives the entry that was just appended.
    if (onProgress) onProgress(record->progress.back());
  };
  thread_->OnFinished = [record, onMain](bool noUpdates, bool failed) {
    onMain();
    record->finished.emplace_back(noUpdates, failed);
  };
  thread_->OnDatabaseChanged = [record, onMain] {
    onMain();
    ++record->databaseChanged;
  };
  // This hook skips onMain, so calls from the worker are not counted in offMainThread.
  thread_->OnFailure = [record](UpdateFailure why, const std::wstring& detail) {
    record->failure = why;
    record->failureDetail = detail;
  };
  // Ownership moves into Resume, which leaves thread_ empty from here on.
  TInetUpdateThread::Resume(std::move(thread_));
}

bool PumpUntilNoRun(ui::Application& app, std::chrono::milliseconds limit) {
  // Each poll only checks, with a zero wait, and messages are handled between polls so that hooks
  // posted to the main thread can run.
  return PumpUntil(
      app, [] { return TInetUpdateThread::WaitUntilNoRun(std::chrono::milliseconds(0)); }, limit);
}

}  // namespace velm::test
