#include "installer/DriverOperations.h"

#include <vector>

#include "shared/Logger.h"
#include "shared/Registry.h"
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

EntryMade InstallDriver(const std::wstring& imagePath, const std::wstring& serviceName, uint32_t startType,
                        uint32_t serviceType) {
  constexpr wchar_t kWhere[] = L"InstallDriver";
  const auto failed = [&](const std::wstring& prefix) {
    std::wstring text = prefix + LastErrorText();
    LogMessage(text, kWhere);
    return EntryMade{serviceName + L": " + text, false};
  };
  UniqueServiceHandle manager = OpenManager();
  if (!manager) return failed(L"OpenSCManager failed ");
  UniqueServiceHandle entry(::CreateServiceW(
      manager.get(), serviceName.c_str(), serviceName.c_str(), SERVICE_CHANGE_CONFIG, serviceType, startType,
      SERVICE_ERROR_NORMAL, imagePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (entry) return {L"", true};
  const DWORD createError = ::GetLastError();
  EntryMade failure = failed(L"CreateService failed ");
  if (createError != ERROR_SERVICE_EXISTS) return failure;
  // An entry of ours left by an earlier install (another folder, an older
  // build's unquoted path): brought to exactly what this install writes, so
  // the services never run from a folder the Run value no longer names.
  entry.reset(::OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_CHANGE_CONFIG));
  if (!entry) return failed(L"OpenService failed ");
  if (!::ChangeServiceConfigW(entry.get(), serviceType, startType, SERVICE_ERROR_NORMAL, imagePath.c_str(),
                              L"", nullptr, L"\0", nullptr, nullptr, serviceName.c_str()))
    return failed(L"ChangeServiceConfig failed ");
  return {};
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

uint32_t StartProgram(const std::wstring& programPath, const std::wstring& commandLine,
                      const std::wstring& currentFolder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  if (!::CreateProcessW(programPath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &info))
    return 0;
  UniqueHandle process(info.hProcess), thread(info.hThread);
  return info.dwProcessId;
}

bool CloseWindowByTitle(const std::wstring& title) {
  HWND window = ::FindWindowW(nullptr, title.c_str());
  return window != nullptr && ::PostMessageW(window, WM_CLOSE, 0, 0) != FALSE;
}

}  // namespace velm
