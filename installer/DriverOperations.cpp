#include "installer/DriverOperations.h"

#include <optional>
#include <cwchar>
#include <vector>

#include "shared/AsciiCase.h"
#include "shared/DecimalText.h"
#include "shared/Logger.h"
#include "shared/ProcessesRoutines.h"
#include "shared/Registry.h"
#include "shared/SystemLibrary.h"
#include "shared/WinHandle.h"

namespace velm {
namespace {

constexpr wchar_t kPoliciesSystemKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

UniqueServiceHandle OpenManager() {
  return UniqueServiceHandle(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

// The common shape of start, stop and delete: open the manager and the entry,
// act, log the failing step. `managerPrefix` and `entryPrefix` are the texts
// before the error text; only StartDriver's name the service.
// Logs the message of a failed step; gives the step's error code.
uint32_t Failed(const std::wstring& prefix, const wchar_t* where) {
  const DWORD error = ::GetLastError();
  LogMessage(prefix + ErrorText(error), where);
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

// The common shape of start, stop and delete: open the manager and the entry,
// act, log the failing step. `managerPrefix` and `entryPrefix` are the texts
// before the error text; only StartDriver's name the service. Returns 0, or
// the error code of the step that failed.
template <typename Act>
uint32_t OnEntry(const std::wstring& serviceName, const wchar_t* where, const std::wstring& managerPrefix,
                 const std::wstring& entryPrefix, const std::wstring& actPrefix, Act act) {
  UniqueServiceHandle manager = OpenManager();
  if (!manager) return Failed(managerPrefix, where);
  UniqueServiceHandle entry(::OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_ALL_ACCESS));
  if (!entry) return Failed(entryPrefix, where);
  return act(entry.get()) ? 0 : Failed(actPrefix, where);
}

}  // namespace

namespace {

// An entry's configuration as the service manager holds it; nullopt (last
// error set) when it could not be read.
std::optional<EntryConfig> ConfigOf(SC_HANDLE entry) {
  DWORD needed = 0;
  ::QueryServiceConfigW(entry, nullptr, 0, &needed);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::vector<uint8_t> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!::QueryServiceConfigW(entry, config, needed, &needed)) return std::nullopt;
  const auto text = [](const wchar_t* t) { return t ? std::wstring(t) : std::wstring(); };
  EntryConfig kept;
  kept.serviceType = config->dwServiceType;
  kept.startType = config->dwStartType;
  kept.errorControl = config->dwErrorControl;
  kept.imagePath = text(config->lpBinaryPathName);
  kept.loadOrderGroup = text(config->lpLoadOrderGroup);
  kept.account = text(config->lpServiceStartName);
  kept.displayName = text(config->lpDisplayName);
  // The dependency list, up to and with its closing pair of zeros.
  for (const wchar_t* d = config->lpDependencies; d && *d; d += wcslen(d) + 1) kept.dependencies += d + std::wstring(1, L'\0');
  kept.dependencies += L'\0';
  return kept;
}

bool IsRunning(SC_HANDLE entry) {
  SERVICE_STATUS status{};
  return ::QueryServiceStatus(entry, &status) && status.dwCurrentState != SERVICE_STOPPED;
}

// An entry being deleted (a service still stopping, handles still open) is
// gone within moments; one that cannot unload stays marked until a restart.
constexpr ULONGLONG kMarkedWaitMs = 10000;
constexpr DWORD kMarkedRetryMs = 250;

}  // namespace

EntryMade InstallDriver(const std::wstring& imagePath, const std::wstring& serviceName, uint32_t startType,
                        uint32_t serviceType) {
  constexpr wchar_t kWhere[] = L"InstallDriver";
  const auto failed = [&](const std::wstring& prefix) {
    std::wstring text = prefix + LastErrorText();
    LogMessage(text, kWhere);
    EntryMade made;
    made.failure = serviceName + L": " + text;
    return made;
  };
  UniqueServiceHandle manager = OpenManager();
  if (!manager) return failed(L"OpenSCManager failed ");
  UniqueServiceHandle entry;
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    entry.reset(::CreateServiceW(manager.get(), serviceName.c_str(), serviceName.c_str(), SERVICE_CHANGE_CONFIG,
                                 serviceType, startType, SERVICE_ERROR_NORMAL, imagePath.c_str(), nullptr, nullptr,
                                 nullptr, nullptr, nullptr));
    if (entry || ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE || ::GetTickCount64() - start >= kMarkedWaitMs)
      break;
    ::Sleep(kMarkedRetryMs);
  }
  if (entry) {
    EntryMade made;
    made.created = true;
    return made;
  }
  const DWORD createError = ::GetLastError();
  EntryMade failure = failed(L"CreateService failed ");
  if (createError == ERROR_SERVICE_MARKED_FOR_DELETE) {
    EntryMade marked;
    marked.markedForDeletion = true;
    return marked;
  }
  if (createError != ERROR_SERVICE_EXISTS) return failure;
  // An entry of ours left by an earlier install (another folder, an older
  // build's unquoted path): brought to exactly what this install writes, so
  // the services never run from a folder the Run value no longer names. What
  // it was is kept, so a failed install can put it back.
  entry.reset(::OpenServiceW(manager.get(), serviceName.c_str(),
                             SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
  if (!entry) return failed(L"OpenService failed ");
  const std::optional<EntryConfig> before = ConfigOf(entry.get());
  if (!before) return failed(L"QueryServiceConfig failed ");
  const bool wasRunning = IsRunning(entry.get());
  if (!::ChangeServiceConfigW(entry.get(), serviceType, startType, SERVICE_ERROR_NORMAL, imagePath.c_str(),
                              L"", nullptr, L"\0", nullptr, nullptr, serviceName.c_str()))
    return failed(L"ChangeServiceConfig failed ");
  EntryMade made;
  made.before = before;
  made.wasRunning = wasRunning;
  return made;
}

uint32_t RestoreEntryConfig(const std::wstring& serviceName, const EntryConfig& before) {
  return OnEntry(serviceName, L"RestoreEntry", L"OpenSCManager failed ", L"OpenService failed ",
                 L"ChangeServiceConfig failed ", [&](SC_HANDLE entry) {
                   // The account is left as it is: its password is not known here.
                   return ::ChangeServiceConfigW(entry, before.serviceType, before.startType, before.errorControl,
                                                 before.imagePath.c_str(), before.loadOrderGroup.c_str(), nullptr,
                                                 before.dependencies.c_str(), nullptr, nullptr,
                                                 before.displayName.c_str()) != FALSE;
                 });
}

uint32_t StartDriver(const std::wstring& serviceName) {
  const std::wstring named = serviceName + L" ";
  return OnEntry(serviceName, L"StartDriver", L"OpenSCManager failed " + named, L"OpenService failed " + named,
          L"StartService failed " + named,
          [](SC_HANDLE entry) { return ::StartServiceW(entry, 0, nullptr) != FALSE; });
}

uint32_t StopDriver(const std::wstring& serviceName) {
  return OnEntry(serviceName, L"StopDriver", L"OpenSCManager failed ", L"OpenService failed ",
          L"ControlService failed ", [](SC_HANDLE entry) {
            SERVICE_STATUS status{};
            return ::ControlService(entry, SERVICE_CONTROL_STOP, &status) != FALSE;
          });
}

uint32_t UninstallDriver(const std::wstring& serviceName) {
  return OnEntry(serviceName, L"UninstallDriver", L"OpenSCManager failed ", L"OpenService failed ",
          L"DeleteService failed ", [](SC_HANDLE entry) { return ::DeleteService(entry) != FALSE; });
}

void EnableUserAccountControl() {
  const RegistryKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, kPoliciesSystemKey, KEY_SET_VALUE);
  if (!key) throw TRegistryError(key.status, L"Unable to open key for EnableLUA: " + ErrorText(key.status));
  const LSTATUS rc = WriteRegistryDword(key.get(), L"EnableLUA", 1);
  if (rc != ERROR_SUCCESS) throw TRegistryError(rc, L"Unable to write EnableLUA: " + ErrorText(rc));
}

namespace {

// The environment block CreateEnvironmentBlock makes for a user (their
// profile's folders, not the system account's); empty when it could not.
// userenv is loaded from the system folder by hand, like wtsapi32 below.
class UserEnvironment {
 public:
  explicit UserEnvironment(HANDLE token) {
    using CreateFn = BOOL(WINAPI*)(LPVOID*, HANDLE, BOOL);
    const auto create = SystemFunction<CreateFn>(L"userenv.dll", "CreateEnvironmentBlock");
    destroy_ = SystemFunction<DestroyFn>(L"userenv.dll", "DestroyEnvironmentBlock");
    if (create == nullptr || destroy_ == nullptr) {
      error_ = ERROR_PROC_NOT_FOUND;
    } else if (!create(&block_, token, FALSE)) {
      error_ = ::GetLastError();
      block_ = nullptr;
    }
  }
  ~UserEnvironment() {
    if (block_ == nullptr) return;
    const DWORD error = ::GetLastError();  // the start's error, for the caller's log line
    destroy_(block_);
    ::SetLastError(error);
  }
  UserEnvironment(const UserEnvironment&) = delete;
  UserEnvironment& operator=(const UserEnvironment&) = delete;
  void* get() const { return block_; }
  DWORD error() const { return error_; }  // why there is no block

 private:
  using DestroyFn = BOOL(WINAPI*)(LPVOID);
  DestroyFn destroy_ = nullptr;
  void* block_ = nullptr;
  DWORD error_ = 0;
};

// A started program: its process, held while the caller still asks about it.
struct Launched {
  UniqueHandle process;
  uint32_t id = 0;  // 0: not started, the system's error is the last error
};

// Starts a program without waiting for it: as this process without a token,
// else as the token's user with that user's environment (made already) on
// the visible desktop.
Launched Launch(HANDLE userToken, const UserEnvironment* environment, const std::wstring& programPath,
                const std::wstring& commandLine, const std::wstring& currentFolder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcess may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  const wchar_t* folder = currentFolder.empty() ? nullptr : currentFolder.c_str();
  BOOL started = FALSE;
  if (userToken == nullptr) {
    started = ::CreateProcessW(programPath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder,
                               &startup, &info);
  } else {
    wchar_t desktop[] = L"winsta0\\default";
    startup.lpDesktop = desktop;
    started = ::CreateProcessAsUserW(userToken, programPath.c_str(), line.data(), nullptr, nullptr, FALSE,
                                     CREATE_UNICODE_ENVIRONMENT, environment->get(), folder, &startup, &info);
  }
  if (!started) return {};
  const UniqueHandle thread(info.hThread);
  return {UniqueHandle(info.hProcess), info.dwProcessId};
}

// Whether this process runs as the local system account; a token that cannot
// be read counts as the system's, so nothing is ever started unseen.
bool RunsAsLocalSystem() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return true;
  const UniqueHandle token(raw);
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size)) return true;
  return ::IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid) != FALSE;
}

// The primary token of the user logged on to the console; empty when nobody
// is, or when this process may not take it (only the system account may).
// wtsapi32 is not one of the DLLs the system always takes from its own
// folder, so it is loaded from there by hand, never from the program's folder.
UniqueHandle ConsoleUserToken() {
  using QueryUserTokenFn = BOOL(WINAPI*)(ULONG, PHANDLE);
  const auto query = SystemFunction<QueryUserTokenFn>(L"wtsapi32.dll", "WTSQueryUserToken");
  const DWORD session = ::WTSGetActiveConsoleSessionId();
  HANDLE token = nullptr;
  if (query == nullptr || session == 0xFFFFFFFF || !query(session, &token)) return UniqueHandle();
  return UniqueHandle(token);
}

}  // namespace

uint32_t StartProgram(const std::wstring& programPath, const std::wstring& commandLine,
                      const std::wstring& currentFolder) {
  return Launch(nullptr, nullptr, programPath, commandLine, currentFolder).id;
}

uint32_t StartProgramForUser(const std::wstring& programPath, const std::wstring& currentFolder) {
  constexpr wchar_t kWhere[] = L"StartProgram";
  const UniqueHandle token = ConsoleUserToken();
  std::optional<UserEnvironment> environment;
  if (token) environment.emplace(token.get());
  const bool haveEnvironment = environment.has_value() && environment->get() != nullptr;
  switch (ChooseProgramStart(static_cast<bool>(token), haveEnvironment, RunsAsLocalSystem())) {
    case ProgramStart::NotStarted:
      if (environment)
        LogMessage(programPath + L" not started: the environment of the console's user could not be made (" +
                       ErrorText(environment->error()) + L"); the Run value starts the client at the next logon",
                   kWhere);
      else
        LogMessage(programPath + L" not started: no user is logged on to the console", kWhere);
      return 0;
    case ProgramStart::AsThisProcess: {
      const uint32_t id = StartProgram(programPath, L"", currentFolder);
      if (id == 0) LogMessage(programPath + L" could not be started: " + LastErrorText(), kWhere);
      return id;
    }
    case ProgramStart::AsConsoleUser:
      break;
  }
  const Launched started = Launch(token.get(), &*environment, programPath, L"", currentFolder);
  if (started.id == 0) {
    LogMessage(programPath + L" could not be started for the console's user: " + LastErrorText(), kWhere);
    return 0;
  }
  DWORD session = 0;
  ::ProcessIdToSessionId(started.id, &session);
  LogMessage(programPath + L" started for the user of console session " + DecimalText(session), kWhere);
  return started.id;
}

namespace {

// The image a process handle runs, or empty.
std::wstring ImageOf(HANDLE process) {
  std::vector<wchar_t> name(32768);
  DWORD size = static_cast<DWORD>(name.size());
  if (!::QueryFullProcessImageNameW(process, 0, name.data(), &size)) return {};
  return std::wstring(name.data(), size);
}

}  // namespace

void EndProgramsRunningFrom(const std::vector<std::wstring>& programs, uint32_t waitMs) {
  constexpr wchar_t kWhere[] = L"EndPrograms";
  struct Running {
    UniqueHandle process;
    uint32_t id;
    std::wstring program;
  };
  std::vector<Running> running;
  for (const std::wstring& program : programs)
    for (const int32_t id : FindProcessesByPath(program)) {
      // Held from here on: the process checked is the one waited for and ended.
      UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                         static_cast<DWORD>(id)));
      if (process && AsciiLower(ImageOf(process.get())) == AsciiLower(program))
        running.push_back({std::move(process), static_cast<uint32_t>(id), program});
    }
  const ULONGLONG deadline = ::GetTickCount64() + waitMs;
  for (Running& r : running) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    if (::WaitForSingleObject(r.process.get(), left) != WAIT_TIMEOUT) continue;
    if (::TerminateProcess(r.process.get(), 1))
      LogMessage(r.program + L" (process " + DecimalText(r.id) + L") still ran: ended", kWhere);
    else
      LogMessage(r.program + L" (process " + DecimalText(r.id) + L") could not be ended: " + LastErrorText(), kWhere);
  }
}

bool CloseWindowByTitle(const std::wstring& title) {
  HWND window = ::FindWindowW(nullptr, title.c_str());
  return window != nullptr && ::PostMessageW(window, WM_CLOSE, 0, 0) != FALSE;
}

}  // namespace velm
