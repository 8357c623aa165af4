#pragma once
// Whether the process at the other end of the service pipe may speak for the
// service. Any program can create a pipe under our name before the service
// does; only the process the service manager started as the service is
// believed. Pure: the caller asks the system, this decides.
#include <cstdint>
#include <optional>
#include <string>

#include "shared/ServiceProcess.h"

namespace velm {

inline constexpr wchar_t kServiceEntryName[] = L"VelmoraService";

enum class PeerVerdict {
  Service,             // the service's own process: use the link
  NoServiceInstalled,  // a development machine: use the link, say so once
  NotTheService,       // another process, or no service process: drop and retry
  Unverifiable,        // the server's process or the service could not be asked: drop and retry
};

// serverProcessId: the pipe server's process id, nullopt when it could not be read.
PeerVerdict JudgePipeServer(std::optional<uint32_t> serverProcessId, const ServiceProcessInfo& service);

inline bool PeerAccepted(PeerVerdict verdict) {
  return verdict == PeerVerdict::Service || verdict == PeerVerdict::NoServiceInstalled;
}

// The log line for a verdict (empty for Service, which needs none).
std::wstring PeerVerdictText(PeerVerdict verdict, std::optional<uint32_t> serverProcessId,
                             const ServiceProcessInfo& service);

}  // namespace velm
