#pragma once
// Which process runs a service entry, as the service control manager says.
// The client asks it to tell our service's pipe from one that another process
// created under the same name; the installer and tests can ask the same.
#include <cstdint>
#include <string_view>

namespace velm {

enum class ServiceRunState {
  NotInstalled,  // no such entry
  Stopped,       // entry exists, no process
  HasProcess,    // starting, running, stopping: processId is set
  QueryFailed,   // the manager or the entry could not be asked (error is set)
};

struct ServiceProcessInfo {
  ServiceRunState state = ServiceRunState::QueryFailed;
  uint32_t processId = 0;
  uint32_t error = 0;  // system error code when the query failed
};

// Needs only the rights every interactive user has (connect, query status).
ServiceProcessInfo QueryServiceProcess(std::wstring_view serviceName);

}  // namespace velm
