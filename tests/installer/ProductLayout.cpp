#include "tests/installer/ProductLayout.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "shared/AppFolders.h"
#include "shared/ProcessesRoutines.h"
#include "shared/WinHandle.h"
#include "testbed/driver/DriverStandIn.h"
#include "testbed/support/TestSupport.h"
#include "testbed/harness/LinkClient.h"
#include "tests/installer/ServiceEntries.h"

namespace velm::test {
namespace {

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kPolicies[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// Retries the copy for up to 10 s, then throws with the last error code.
void CopyInto(const std::wstring& from, const std::wstring& to) {
  // A program ended a moment ago may still hold its image file (error 32).
  if (!WaitUntil([&] { return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE; }, 10000))
    throw std::runtime_error("cannot copy " + Narrow(from) + " to " + Narrow(to) + ": error " +
                             std::to_string(::GetLastError()));
}

}  // namespace

// CREATE_ALWAYS truncates an existing file, and share mode 0 keeps others out while it is written.
// Throws when the file cannot be opened or WriteFile fails.
void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  UniqueHandle f(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!f || !::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    throw std::runtime_error("cannot write " + Narrow(path));
}

namespace {

// A process that cannot be opened, most likely one already gone, is skipped silently. Otherwise it
// is killed with exit code 1 and waited on for up to 5 s.
void EndProcess(DWORD pid) {
  UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process) return;
  ::TerminateProcess(process.get(), 1);
  ::WaitForSingleObject(process.get(), 5000);
}

// Throws when the variable is unset or empty. A Unix absolute path such as /build/k.priv becomes
// Z:\build\k.priv.
std::wstring TestKeyFile() {
  const char* path = std::getenv("VELM_DB_TEST_KEY");
  if (!path || !*path) throw std::runtime_error("VELM_DB_TEST_KEY names no signing key");
  std::wstring file = Widen(path);
  if (!file.empty() && file[0] == L'/') file = L"Z:" + file;  // the build tree through Wine's drive
  std::replace(file.begin(), file.end(), L'/', L'\\');
  return file;
}

}  // namespace

// Replaces the part from the last ".priv" with ".pub", so C:\k.priv gives C:\k.pub. A name without
// ".priv" keeps its whole text and gains ".pub".
std::wstring TestPublicKeyFile() {
  std::wstring file = TestKeyFile();
  return file.substr(0, file.rfind(L".priv")) + L".pub";
}

// Seed 12 at version 1797000000 gives C:\velm-installer-12-1797000000.db.
SignedDatabase MakeSignedDatabase(int seed, uint64_t version) {
  const std::wstring path =
      L"C:\\velm-installer-" + std::to_wstring(seed) + L"-" + std::to_wstring(version) + L".db";
  // Starts at 1 so that a code RunHelper does not set still counts as failure.
  DWORD code = 1;
  RunHelper(L"velmdb.exe", L"generate 20 " + path + L" --seed " + std::to_wstring(seed), &code);
  if (code != 0) throw std::runtime_error("velmdb did not make the database");
  // A signature left by an earlier case is no publication of this one:
  // velmdb refuses to sign a version again over it.
  ::DeleteFileW((path + L".sig").c_str());
  code = 1;
  RunHelper(L"velmdb.exe", L"sign " + path + L" \"" + TestKeyFile() + L"\" --version " + std::to_wstring(version),
            &code);
  auto database = ReadFileBytes(path);
  auto signature = ReadFileBytes(path + L".sig");
  if (code != 0 || !database || database->empty() || !signature)
    throw std::runtime_error("velmdb did not sign the database");
  return {*database, *signature};
}

// A function-local static: built on the first call, and built again on a later call if that first
// build threw.
const SignedDatabase& Shipped() {
  // Made once per test program; the same seed gives the same file.
  static const SignedDatabase shipped = MakeSignedDatabase(12, kShippedVersion);
  return shipped;
}

std::string ShippedDatabase() { return Shipped().database; }
std::string ShippedSignature() { return Shipped().signature; }

// Each target is deleted first, waiting up to 10 s while a just-ended process holds it, so a
// skipped file is absent rather than left over from an earlier layout.
void LayOutProduct(const std::wstring& folder, const std::wstring& skip) {
  ::CreateDirectoryW(L"C:\\Program Files", nullptr);
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring bin = BinFolder();
  const struct {
    std::wstring from;
    const wchar_t* to;
  } files[] = {
      {bin + L"VelmInstaller.exe", L"VelmInstaller.exe"},
      {bin + L"VelmClient.exe", L"VelmClient.exe"},
      {bin + L"DebugSwitch.exe", L"DebugSwitch.exe"},
      {standin::FindDriverImage(), L"Velmora.sys"},
      {bin + L"VelmoraServiceStandIn.exe", L"Velmora.exe"},
      {bin + L"VelmWelcomeStandIn.exe", L"VelmWelcome.exe"},
  };
  for (const auto& f : files) {
    const std::wstring target = folder + f.to;
    WaitUntil([&] { return ::DeleteFileW(target.c_str()) || !FileExists(target); }, 10000);
    if (skip != f.to) CopyInto(f.from, target);
  }
  const std::wstring db = folder + L"database.db";
  const std::wstring sig = folder + L"database.db.sig";
  ::DeleteFileW(db.c_str());
  ::DeleteFileW(sig.c_str());
  // Skipping database.db also drops its signature, while skipping the signature keeps the
  // database.
  if (skip != L"database.db") WriteFileBytes(db, ShippedDatabase());
  if (skip != L"database.db" && skip != L"database.db.sig") WriteFileBytes(sig, ShippedSignature());
}

// Waits up to 60 s and throws if the installer has not ended.
DWORD RunInstaller(const std::wstring& folder, const std::wstring& args) {
  // Not captured: the programs it starts would keep an output pipe open.
  ChildProcess installer(folder + L"VelmInstaller.exe", args);
  const auto code = installer.Wait(60000);
  if (!code) throw std::runtime_error("the installer did not end");
  return *code;
}

std::vector<DWORD> RunningFrom(const std::wstring& exe) {
  std::vector<DWORD> ids;
  for (int32_t id : FindProcessesByPath(exe)) ids.push_back(static_cast<DWORD>(id));
  return ids;
}

// Only VelmClient.exe and VelmWelcome.exe started from this folder are ended, matched by full
// path. The data folder's pending signature (.sig-new) goes too.
void CleanMachine(const std::wstring& folder) {
  for (const wchar_t* exe : {L"VelmClient.exe", L"VelmWelcome.exe"})
    for (DWORD pid : RunningFrom(folder + exe)) EndProcess(pid);
  RemoveServiceEntry(L"VelmoraService");
  RemoveServiceEntry(L"VelmoraDriver");
  ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Velmora Client");
  for (const wchar_t* name : {L"database.db", L"database.db.sig", L"database.db.sig-new"})
    ::DeleteFileW((DataFolder() + name).c_str());
  for (const wchar_t* file : {kInstallerLog, kServiceRecord, kDriverRecord, L"C:\\VelmClient.exe-log.txt"})
    ::DeleteFileW(file);
}

namespace {

// Looks up Wine's kernel32 export at run time, so this returns empty when that export is absent.
// The returned buffer is freed on the process heap.
std::string UnixPathOf(const std::wstring& path) {
  using UnixNameFn = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return {};
  char* name = unixName(path.c_str());
  std::string out = name ? name : "";
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

// Wine starts a Unix program given by its Unix path; its process handle does
// not tell its end, so the shell writes a marker file last and the caller
// waits for that.
bool RunUnixShell(const std::string& script) {
  // Deleted first so that a marker left by an earlier run cannot end the wait at once.
  const std::wstring marker = L"C:\\velm-unix-done.txt";
  ::DeleteFileW(marker.c_str());
  const std::string markerPath = UnixPathOf(marker);
  if (markerPath.empty()) return false;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The script sits inside double quotes for sh -c, and touch follows a ";", so the marker is
  // written whatever the script's exit status.
  std::string line = "/bin/sh -c \"" + script + "; touch '" + markerPath + "'\"";
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  const bool done = WaitUntil([&] { return ::GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES; }, 15000);
  ::DeleteFileW(marker.c_str());
  return done;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool MakeUnixLink(const std::wstring& link, const std::wstring& target) {
  const std::string from = UnixPathOf(link), to = UnixPathOf(target);
  // True only if both paths convert, the shell finishes, and the link is then visible through
  // Windows.
  return !from.empty() && !to.empty() && RunUnixShell("ln -s '" + to + "' '" + from + "'") && Exists(link);
}

bool RemoveUnixLink(const std::wstring& link) {
  const std::string path = UnixPathOf(link);
  return !path.empty() && RunUnixShell("rm -f '" + path + "'");
}

bool RemoveDataFolder() {
  // Outside Windows' rules: a planted link (the folder, or a file in it) goes
  // as a link, and what it names stays.
  const std::string folder = UnixPathOf(DataFolder().substr(0, DataFolder().size() - 1));
  return !folder.empty() && RunUnixShell("rm -rf '" + folder + "'") && !Exists(DataFolder());
}

std::wstring RunValue() {
  // A value longer than this buffer makes RegGetValueW fail, and the result is then empty.
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, L"Velmora Client", RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS)
    return {};
  return data;
}

// Returns -1 when the value is missing, so absence stays distinct from a stored 0.
int64_t EnableLua() {
  DWORD value = 0, size = sizeof value;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kPolicies, L"EnableLUA", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS)
    return -1;
  return value;
}

void SetEnableLua(DWORD value) {
  ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPolicies, L"EnableLUA", REG_DWORD, &value, sizeof value);
}

std::vector<std::string> InstallerLog() {
  auto bytes = ReadFileBytes(kInstallerLog);
  std::vector<std::string> lines = bytes ? SplitCrLfLines(*bytes) : std::vector<std::string>{};
  // Drops everything through the first run of three spaces, the timestamp part. Lines without one
  // are kept whole.
  for (auto& line : lines)
    if (const size_t at = line.find("   "); at != std::string::npos) line = line.substr(at + 3);
  return lines;
}

std::string LogLine(const std::wstring& text, const std::wstring& where) {
  return "\"" + Narrow(text) + "\" at \"" + Narrow(where) + "\"";
}

}  // namespace velm::test
