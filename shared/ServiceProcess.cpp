/*
 * Asks the service control manager for a service's state and process id, filling a
 * ServiceProcessInfo whose defaults (QueryFailed, no process) stand for any step that fails.
 */
#include "shared/ServiceProcess.h"

#include <string>

#include "shared/WinHandle.h"

namespace velm {

ServiceProcessInfo QueryServiceProcess(std::wstring_view serviceName) {
  ServiceProcessInfo info;
  const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) {
    info.error = ::GetLastError();
    return info;
  }
  const std::wstring name(serviceName);
  const UniqueServiceHandle entry(::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
  if (!entry) {
    info.error = ::GetLastError();
    // Only a missing entry becomes NotInstalled; any other open failure keeps QueryFailed with the
    // error set.
    if (info.error == ERROR_SERVICE_DOES_NOT_EXIST) info.state = ServiceRunState::NotInstalled;
    return info;
  }
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(entry.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed)) {
    info.error = ::GetLastError();
    return info;
  }
  info.processId = status.dwProcessId;
  // A process id of zero counts as Stopped even when the state is not SERVICE_STOPPED.
  info.state = status.dwCurrentState == SERVICE_STOPPED || status.dwProcessId == 0
                   ? ServiceRunState::Stopped
                   : ServiceRunState::HasProcess;
  return info;
}

}  // namespace velm
