/*
 * Reads a service's configuration and current state from the service control manager, waits by
 * re-querying until an entry reaches a state or disappears, and stops and deletes an entry by
 * name. QueryServiceEntry is the one query the other two functions build on. A default
 * ServiceEntry, with exists false, stands both for "no such service" and for "the manager could
 * not be opened".
 */
#include "tests/installer/ServiceEntries.h"

#include <vector>

#include "shared/WinHandle.h"
#include "testbed/harness/LinkClient.h"

namespace velm::test {

ServiceEntry QueryServiceEntry(const std::wstring& name) {
  ServiceEntry e;
  UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return e;
  UniqueServiceHandle entry(
      ::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
  if (!entry) return e;
  e.exists = true;
  DWORD needed = 0;
  ::QueryServiceConfigW(entry.get(), nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed + 16);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (::QueryServiceConfigW(entry.get(), config, static_cast<DWORD>(buffer.size()), &needed)) {
    e.type = config->dwServiceType;
    e.startType = config->dwStartType;
    e.imagePath = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
  }
  SERVICE_STATUS status{};
  if (::QueryServiceStatus(entry.get(), &status)) e.state = status.dwCurrentState;
  return e;
}

bool WaitForServiceState(const std::wstring& name, DWORD state, DWORD timeoutMs) {
  return WaitUntil(
      [&] {
        const ServiceEntry e = QueryServiceEntry(name);
        // State 0 stands for removal: the predicate holds once the entry no longer opens.
        // Otherwise the entry must exist and report exactly that state.
        return state == 0 ? !e.exists : e.exists && e.state == state;
      },
      timeoutMs);
}

void RemoveServiceEntry(const std::wstring& name) {
  {
    UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    UniqueServiceHandle entry(manager ? ::OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS)
                                      : nullptr);
    if (!entry) return;
    SERVICE_STATUS status{};
    ::ControlService(entry.get(), SERVICE_CONTROL_STOP, &status);
    WaitForServiceState(name, SERVICE_STOPPED, 15000);
    ::DeleteService(entry.get());
  }
  WaitForServiceState(name, 0, 15000);
}

}  // namespace velm::test
