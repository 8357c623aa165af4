// Which pipe servers the client believes: only the service's own process, or
// anyone where no service is installed at all.
#include <gtest/gtest.h>

#include "client/core/PipePeer.h"

namespace velm {
namespace {

// One table row: the server's process id (empty when it could not be read), what the service query
// returned, and the verdict JudgePipeServer must give.
struct PeerRow {
  const char* name;
  std::optional<uint32_t> server;
  ServiceProcessInfo service;
  PeerVerdict verdict;
};

// Only a running service whose process id equals a non-zero server id gives Service: 700 against
// 700 passes, 666 against 700 does not. An unreadable or zero id, or a failed query, gives
// Unverifiable. A missing service gives NoServiceInstalled even when the id is unreadable.
TEST(PipePeer, VerdictTable) {
  using S = ServiceRunState;
  const PeerRow rows[] = {
      {"service's own process", 700, {S::HasProcess, 700, 0}, PeerVerdict::Service},
      {"another process while the service runs", 666, {S::HasProcess, 700, 0}, PeerVerdict::NotTheService},
      {"any process while the service is stopped", 666, {S::Stopped, 0, 0}, PeerVerdict::NotTheService},
      {"a server id of 0 never matches", 0, {S::HasProcess, 700, 0}, PeerVerdict::Unverifiable},
      {"server id unreadable", std::nullopt, {S::HasProcess, 700, 0}, PeerVerdict::Unverifiable},
      {"service cannot be asked", 700, {S::QueryFailed, 0, 5}, PeerVerdict::Unverifiable},
      {"no service installed", 666, {S::NotInstalled, 0, 1060}, PeerVerdict::NoServiceInstalled},
      {"no service installed, id unreadable",
       std::nullopt,
       {S::NotInstalled, 0, 1060},
       PeerVerdict::NoServiceInstalled},
  };
  for (const auto& row : rows) {
    // The row's name labels any failure, so a broken case is named in the output.
    SCOPED_TRACE(row.name);
    const PeerVerdict verdict = JudgePipeServer(row.server, row.service);
    EXPECT_EQ(verdict, row.verdict);
    // PeerAccepted accepts exactly two verdicts, Service and NoServiceInstalled; NotTheService and
    // Unverifiable are refused.
    EXPECT_EQ(PeerAccepted(verdict),
              row.verdict == PeerVerdict::Service || row.verdict == PeerVerdict::NoServiceInstalled);
    // Every verdict but a plain yes leaves a line that names the server.
    const std::wstring text = PeerVerdictText(verdict, row.server, row.service);
    // Only Service yields empty text: even the accepted NoServiceInstalled case still writes a
    // line.
    EXPECT_EQ(text.empty(), verdict == PeerVerdict::Service);
  }
}

// The refusal text names the server id and either the service's process id or "not running" when
// it is stopped, so the stopped row's 0 is never printed.
TEST(PipePeer, RefusalNamesBothProcesses) {
  const ServiceProcessInfo service{ServiceRunState::HasProcess, 700, 0};
  EXPECT_EQ(PeerVerdictText(PeerVerdict::NotTheService, 666, service),
            L"Pipe server process 666 is not VelmoraService (process 700); connection dropped");
  EXPECT_EQ(PeerVerdictText(PeerVerdict::NotTheService, 666, {ServiceRunState::Stopped, 0, 0}),
            L"Pipe server process 666 is not VelmoraService (not running); connection dropped");
}

}  // namespace
}  // namespace velm
