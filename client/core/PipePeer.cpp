/*
 * Decides from the service manager's answer and the pipe server's process id whether the link may
 * be used, and turns each verdict into its log line. JudgePipeServer lets the service state alone
 * settle every case but a running service, and PeerVerdictText reads the same inputs again to name
 * the processes involved.
 */
#include "client/core/PipePeer.h"

#include "shared/DecimalText.h"

namespace velm {

PeerVerdict JudgePipeServer(std::optional<uint32_t> serverProcessId, const ServiceProcessInfo& service) {
  switch (service.state) {
    case ServiceRunState::NotInstalled:
      return PeerVerdict::NoServiceInstalled;
    case ServiceRunState::QueryFailed:
      return PeerVerdict::Unverifiable;
    case ServiceRunState::Stopped:
      // A pipe under our name while the service is not running is never ours.
      return PeerVerdict::NotTheService;
    case ServiceRunState::HasProcess:
      break;
  }
  // A missing or zero id cannot be matched, so only a running service with a readable id reaches
  // Service: server 412 and service 412 give Service, server 412 and service 900 give
  // NotTheService.
  if (!serverProcessId || *serverProcessId == 0) return PeerVerdict::Unverifiable;
  return *serverProcessId == service.processId ? PeerVerdict::Service : PeerVerdict::NotTheService;
}

std::wstring PeerVerdictText(PeerVerdict verdict, std::optional<uint32_t> serverProcessId,
                             const ServiceProcessInfo& service) {
  // The word "unknown" is shown when the server's id could not be read.
  const std::wstring server = serverProcessId ? DecimalText(*serverProcessId) : L"unknown";
  switch (verdict) {
    case PeerVerdict::Service:
      return {};
    case PeerVerdict::NoServiceInstalled:
      return L"No VelmoraService installed; pipe server process " + server + L" accepted unchecked";
    case PeerVerdict::NotTheService:
      return L"Pipe server process " + server + L" is not VelmoraService (" +
             (service.state == ServiceRunState::HasProcess ? L"process " + DecimalText(service.processId)
                                                           : std::wstring(L"not running")) +
             L"); connection dropped";
    case PeerVerdict::Unverifiable:
      // Unverifiable comes either from a failed query or from an unreadable server id, and only
      // the query failure has an error code to report.
      return service.state == ServiceRunState::QueryFailed
                 ? L"VelmoraService cannot be queried (error " + DecimalText(service.error) +
                       L"); pipe server process " + server + L" dropped"
                 : L"Pipe server process id unreadable; connection dropped";
  }
  // Reached only for a value outside the enum.
  return {};
}

}  // namespace velm
