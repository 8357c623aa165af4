#include "testbed/driver/DriverStandIn.h"

#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <thread>
#include <type_traits>

#include "testbed/driver/StandInLocation.h"

namespace velm::standin {

namespace {

using namespace std::chrono_literals;

// unique_ptr calls this only for a non-null handle, so a failed open stored as null is never
// closed.
struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

// unique_ptr treats only null as empty, so callers check for INVALID_HANDLE_VALUE before wrapping
// a handle; otherwise that value would reach CloseHandle.
struct FileHandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, FileHandleCloser>;

// The session's service manager may still be starting its own services;
// until then it answers "database locked". Starts wait that long.
constexpr auto kLockedWait = 60s;
// Bounds the state waits, the create and stop retries and the wait for a deleted entry to vanish.
constexpr auto kStateWait = 10s;
// With kStateWait this is at most about 200 polls.
constexpr auto kPoll = 50ms;

// Two passes: the first call asks for the UTF-8 byte count, the second fills a string of exactly
// that size. Used only to build error messages.
std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

// The default argument is evaluated at the call site before anything else runs, so it captures the
// error of the call that just failed; pass 0 when no Win32 error applies and the message gets no
// "(error N)" suffix.
[[noreturn]] void Fail(const std::string& what, DWORD code = GetLastError()) {
  throw StandInError(what, code);
}

// done is tested before the deadline, so a condition already true returns at once; after each
// sleep done runs once more even if the sleep passed the deadline.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// A Wine prefix booted twice at once runs two services.exe, each with its
// own list of services; a program then meets one or the other at random and
// entries seem to come and go. Said in the error, that saves a long search.
std::string ManagerHint() {
  // A failed snapshot or fewer than two processes named services.exe (compared case-insensitively)
  // leave the message unchanged.
  const HANDLE raw = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (raw == INVALID_HANDLE_VALUE) return {};
  const FileHandle snapshot(raw);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int managers = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    managers += _wcsicmp(entry.szExeFile, L"services.exe") == 0;
  }
  if (managers < 2) return {};
  return " [" + std::to_string(managers) +
         " services.exe run in this Wine session, each with its own service list]";
}

// Full access because installing, starting and deleting all go through this handle.
ServiceHandle OpenManager() {
  ServiceHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!scm) Fail("OpenSCManagerW failed");
  return scm;
}

// The driver's service entry, or null with the last error set (1060 when absent).
ServiceHandle OpenDriverService(DWORD access) {
  const ServiceHandle scm = OpenManager();
  return ServiceHandle(OpenServiceW(scm.get(), VELM_STANDIN_SERVICE_NAME, access));
}

// Null when the entry does not exist; any other failure throws.
ServiceHandle OpenIfInstalled(DWORD access) {
  // Read at once, before anything else can overwrite the last error.
  ServiceHandle service = OpenDriverService(access);
  if (!service && GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
    Fail("OpenServiceW VelmoraDriver failed");
  }
  return service;
}

// Turns a BOOL call into a Win32 code, reading GetLastError right after the call.
DWORD ResultOf(BOOL succeeded) { return succeeded ? ERROR_SUCCESS : GetLastError(); }

// Calls `attempt` (which returns a Win32 error) again while it answers `busy`.
template <class Attempt>
DWORD RetryWhile(DWORD busy, std::chrono::milliseconds timeout, Attempt attempt) {
  // Returns the last attempt's code; if the timeout runs out while still busy, that busy code
  // itself comes back and callers treat it as a failure, e.g. a database locked for all 60 s ends
  // in Fail with ERROR_SERVICE_DATABASE_LOCKED.
  DWORD error = ERROR_SUCCESS;
  WaitUntil(
      [&] {
        error = attempt();
        return error != busy;
      },
      timeout);
  return error;
}

DWORD CurrentState(SC_HANDLE service, DWORD* exitCode = nullptr) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service, &status)) Fail("QueryServiceStatus failed");
  if (exitCode) *exitCode = status.dwWin32ExitCode;
  return status.dwCurrentState;
}

void WaitForState(SC_HANDLE service, DWORD wanted, const char* name) {
  DWORD exitCode = 0;
  // exitCode keeps the service's own Win32 exit code from the last poll and becomes the error
  // code; the state in the message comes from a fresh query.
  if (!WaitUntil([&] { return CurrentState(service, &exitCode) == wanted; }, kStateWait)) {
    Fail(std::string("VelmoraDriver did not become ") + name + " (state " +
             std::to_string(CurrentState(service)) + ")",
         exitCode);
  }
}

// Opened anew for each command, so the tests hold no handle on the control device between
// commands.
FileHandle OpenControlDevice() {
  HANDLE device =
      CreateFileW(VELM_STANDIN_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    Fail("cannot open the stand-in's control device (is the driver running?)");
  }
  return FileHandle(device);
}

void SendTestCode(uint32_t code, std::span<const std::byte> input, const char* name) {
  const FileHandle device = OpenControlDevice();
  DWORD returned = 0;
  // DeviceIoControl takes a non-const input pointer; no output is asked for, and a status the
  // driver completes with surfaces as the Win32 error.
  if (!DeviceIoControl(device.get(), code, const_cast<std::byte*>(input.data()),
                       static_cast<DWORD>(input.size()), nullptr, 0, &returned, nullptr)) {
    const DWORD error = GetLastError();
    Fail(std::string("stand-in command ") + name + " failed", error);
  }
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A path that fills the buffer comes back truncated with length equal to the size, so the
    // buffer doubles (260, 520, ...) until it fits.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Keeps the trailing backslash; with none, npos + 1 is 0 and the result is empty.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::string EnvironmentValue(const char* name) {
  // The first call gives the size including the terminator, the second the length without it, so
  // the resize drops the NUL; an unset variable gives an empty string.
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return {};
  std::string value(size, '\0');
  value.resize(GetEnvironmentVariableA(name, value.data(), size));
  return value;
}

}  // namespace

// A code of 0 leaves the message as given.
StandInError::StandInError(const std::string& what, uint32_t code)
    : std::runtime_error(code ? what + " (error " + std::to_string(code) + ")" : what), code_(code) {}

std::wstring FindDriverImage() {
  const std::wstring candidates[] = {
      WinePath(EnvironmentValue("VELM_STANDIN_SYS")).value_or(L""),
      ProgramFolder() + kImageFileName,
      WinePath(kBuildTreeImage).value_or(L""),
  };
  std::string tried;
  for (const std::wstring& path : candidates) {
    // Candidates that WinePath could not convert are empty and skipped, so only real paths appear
    // in the message.
    if (path.empty()) continue;
    if (FileExists(path)) return path;
    tried += (tried.empty() ? "" : ", ") + Narrow(path);
  }
  Fail("VelmoraStandIn.sys not found; tried " + tried, 0);
}

void InstallDriver(const std::wstring& imagePath) {
  RemoveDriver();
  const ServiceHandle scm = OpenManager();
  ServiceHandle service;
  // A deleted entry lingers while someone still holds a handle to it.
  const DWORD error = RetryWhile(ERROR_SERVICE_MARKED_FOR_DELETE, kStateWait, [&] {
    // Demand start: the entry does nothing until StartDriver starts it. Each failed attempt stores
    // null.
    service.reset(CreateServiceW(scm.get(), VELM_STANDIN_SERVICE_NAME, VELM_STANDIN_SERVICE_NAME,
                                 SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                 SERVICE_ERROR_NORMAL, imagePath.c_str(), nullptr, nullptr, nullptr, nullptr,
                                 nullptr));
    return service ? ERROR_SUCCESS : GetLastError();
  });
  if (!service) {
    Fail("CreateServiceW VelmoraDriver for " + Narrow(imagePath) + " failed" + ManagerHint(), error);
  }
}

void StartDriver() {
  const ServiceHandle service = OpenDriverService(SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) {
    // Saved before ManagerHint, whose snapshot calls can change the last error.
    const DWORD error = GetLastError();
    Fail("VelmoraDriver is not installed" + ManagerHint(), error);
  }
  const DWORD error = RetryWhile(ERROR_SERVICE_DATABASE_LOCKED, kLockedWait,
                                 [&] { return ResultOf(StartServiceW(service.get(), 0, nullptr)); });
  // Already running counts as success, so starting twice is harmless.
  if (error != ERROR_SUCCESS && error != ERROR_SERVICE_ALREADY_RUNNING) {
    Fail("StartServiceW VelmoraDriver failed", error);
  }
  WaitForState(service.get(), SERVICE_RUNNING, "running");
}

void StopDriver() {
  // No entry means nothing to stop.
  const ServiceHandle service = OpenIfInstalled(SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service) return;
  // A service still starting or stopping refuses controls for a moment.
  const DWORD error = RetryWhile(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, kStateWait, [&] {
    SERVICE_STATUS status{};
    return ResultOf(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  });
  // Not active means it was already stopped.
  if (error != ERROR_SUCCESS && error != ERROR_SERVICE_NOT_ACTIVE) {
    Fail("ControlService(STOP) VelmoraDriver failed", error);
  }
  WaitForState(service.get(), SERVICE_STOPPED, "stopped");
}

void RemoveDriver() {
  // Stopped first so the delete can complete rather than leave a running entry behind.
  StopDriver();
  {
    // Scoped so this handle is closed before the wait below; while it is held the entry cannot go.
    const ServiceHandle service = OpenIfInstalled(DELETE);
    if (!service) return;
    // An entry already marked for delete is accepted; the wait below decides.
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
      Fail("DeleteService VelmoraDriver failed");
    }
  }
  if (!WaitUntil([] { return !DriverInstalled(); }, kStateWait)) {
    Fail("VelmoraDriver is still listed after DeleteService", 0);
  }
}

// Any failure to open counts as not installed, not only a missing entry.
bool DriverInstalled() { return OpenDriverService(SERVICE_QUERY_STATUS) != nullptr; }

void Reset() {
  SendTestCode(VELM_STANDIN_IOCTL_RESET, {}, "RESET");
  // The marker lives on the Wine side, which the driver's RESET cannot reach.
  DenyOpens(false);
}

void RefuseNext(uint32_t count, uint32_t status) {
  // Always sends the full 8 bytes; a status of 0 lets the driver pick its default.
  const VelmStandInRefuseInput input{count, status};
  SendTestCode(VELM_STANDIN_IOCTL_REFUSE_NEXT, std::as_bytes(std::span(&input, 1)), "REFUSE_NEXT");
}

void DenyOpens(bool deny) {
  const std::wstring marker = DenyMarkerPath(EnvironmentValue("WINEPREFIX")).value_or(L"");
  if (marker.empty()) Fail("DenyOpens needs WINEPREFIX (an absolute ASCII path)", 0);
  // Create when already there and remove when absent count as done, so both directions can be
  // repeated.
  const bool done = deny ? CreateDirectoryW(marker.c_str(), nullptr) : RemoveDirectoryW(marker.c_str());
  const DWORD error = done ? ERROR_SUCCESS : GetLastError();
  const DWORD harmless = deny ? ERROR_ALREADY_EXISTS : ERROR_FILE_NOT_FOUND;
  if (error != ERROR_SUCCESS && error != harmless) {
    Fail((deny ? "cannot create " : "cannot remove ") + Narrow(marker), error);
  }
}

void SetGiveData(std::span<const uint8_t> bytes) {
  // Checked here too so the message names the size; the driver rejects it as well.
  if (bytes.size() > VELM_STANDIN_GIVE_DATA_MAX) {
    Fail("GIVE_DATA answers at most 8 bytes, not " + std::to_string(bytes.size()), 0);
  }
  SendTestCode(VELM_STANDIN_IOCTL_SET_GIVE_DATA, std::as_bytes(bytes), "SET_GIVE_DATA");
}

ParsedRecord ReadRecordFile() {
  // The wide sharing lets the driver keep appending and Reset delete the file while it is open
  // here.
  const HANDLE raw = CreateFileW(VELM_STANDIN_RECORD_DOS_PATH, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    Fail("cannot open the stand-in's record file");
  }
  const FileHandle file(raw);
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> chunk(64 * 1024);
  // Reads 64 KiB chunks until ReadFile returns 0 bytes at end of file.
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr)) {
      Fail("cannot read the stand-in's record file");
    }
    if (read == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + read);
  }
  return ParseRecord(bytes);
}

std::vector<RecordEntry> ReadRecord() {
  // The driver appends each entry with one write, but a reader may see a
  // large write half done: a cut last entry is read again until it is whole.
  ParsedRecord record = ReadRecordFile();
  // At most 200 rereads 10 ms apart, about 2 s; after that the record is taken as it stands.
  for (int tries = 0; record.cutOff && tries < 200; ++tries) {
    ::Sleep(10);
    record = ReadRecordFile();
  }
  if (!record.error.empty()) Fail("damaged record file: " + record.error, 0);
  return std::move(record.entries);
}

std::vector<RecordEntry> WaitForRecord(size_t count, std::chrono::milliseconds timeout) {
  std::vector<RecordEntry> entries;
  // Returns the last read even on timeout, so callers check the count; any read may throw.
  WaitUntil(
      [&] {
        entries = ReadRecord();
        return entries.size() >= count;
      },
      timeout);
  return entries;
}

DriverStandIn::DriverStandIn(std::wstring imagePath) : imagePath_(std::move(imagePath)) {
  // Reset needs the control device, which exists only once the driver is running, so install and
  // start come first.
  InstallDriver(imagePath_);
  StartDriver();
  standin::Reset();
}

// Nothing sensible to do about a failure here; the next install and Reset
// clean up whatever is left.
DriverStandIn::~DriverStandIn() {
  // Separate try blocks so that a failing DenyOpens still lets RemoveDriver run.
  try {
    DenyOpens(false);
  } catch (const StandInError&) {
  }
  try {
    RemoveDriver();
  } catch (const StandInError&) {
  }
}

}  // namespace velm::standin
