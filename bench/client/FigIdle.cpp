// Figure 2: wake-ups per second of a client linked to the service stand-in
// and the driver stand-in and given nothing to do, against the plain tray
// program idling next to it over the same seconds (WakeUps.h); and 2m: the
// private memory of both at the end of those seconds (Memory.h).
#include <cstdio>
#include <stdexcept>

#include "bench/client/BenchSupport.h"
#include "bench/client/Figures.h"
#include "bench/client/Memory.h"
#include "bench/client/WakeUps.h"
#include "testbed/driver/DriverStandIn.h"

namespace velm::bench {
namespace {

constexpr DWORD kSettleMs = 2000;  // start-up work done, timers of the start expired

// Reads the record file afresh on each call and counts its Open entries. Comparing this with the
// count taken before a start shows when the new client has opened the device.
size_t DeviceOpens() {
  size_t opens = 0;
  for (const auto& entry : standin::ReadRecordFile().entries) opens += entry.kind == standin::EntryKind::Open;
  return opens;
}

// Gives one rate for each thread in after; a thread missing from before counts from zero. For
// example, 40 switches after 10 over 5 seconds gives 6.00. Threads gone by the time of after are
// not listed.
std::string PerThread(const ThreadCounts& before, const ThreadCounts& after, double seconds) {
  std::string text;
  for (const auto& [thread, count] : after) {
    const auto earlier = before.find(thread);
    const double rate =
        static_cast<double>(count - (earlier == before.end() ? 0 : earlier->second)) / seconds;
    char cell[64];
    std::snprintf(cell, sizeof cell, "%s%llu: %.2f", text.empty() ? "" : ", ",
                  static_cast<unsigned long long>(thread), rate);
    text += cell;
  }
  return text;
}

// The counter must see wake-ups where there are some: this process sleeps
// 100 times for a millisecond.
std::string CounterCheck() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring self = path;
  // The counter gets this process's ID and the file name of its executable, the part after the
  // last backslash.
  const WakeupCounter counter(::GetCurrentProcessId(), self.substr(self.find_last_of(L'\\') + 1));
  const ThreadCounts before = counter.Sample();
  for (int i = 0; i < 100; ++i) ::Sleep(1);
  // The count is printed next to the 100 sleeps for the reader to compare.
  return "  counter check: 100 sleeps of 1 ms by the benchmark itself counted as " +
         std::to_string(SwitchesBetween(before, counter.Sample())) + " wake-ups";
}

constexpr double kMb = 1024.0 * 1024.0;

std::string Megabytes(size_t bytes) {
  char text[32];
  // For example, 1572864 bytes prints as "1.50 MB".
  std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / kMb);
  return text;
}

// Where the private memory of client and tray program lies, kind by kind,
// with the client's surplus.
void MemoryBreakdown(std::vector<std::string>& d, DWORD client, unsigned long clientLinux, DWORD tray,
                     unsigned long trayLinux) {
  // Both breakdowns are taken while the programs still run.
  auto kinds = PrivateMemoryByKind(client, clientLinux);
  auto floor = PrivateMemoryByKind(tray, trayLinux);
  d.push_back("  private memory by kind (client / tray program / client surplus):");
  // Images are named per program; the rest pairs up by kind.
  for (const auto& [kind, bytes] : floor) kinds.try_emplace(kind, 0);
  for (const auto& [kind, bytes] : kinds) {
    const auto other = floor.find(kind);
    const size_t base = other == floor.end() ? 0 : other->second;
    // The surplus can be negative; the %+ format shows its sign.
    const double surplus = (static_cast<double>(bytes) - static_cast<double>(base)) / kMb;
    char tail[48];
    std::snprintf(tail, sizeof tail, " / %+.2f MB", surplus);
    d.push_back("    " + kind + ": " + Megabytes(bytes) + " / " + Megabytes(base) + tail);
  }
}

}  // namespace

// For each rep, starts the client and the tray program together and waits until the client has
// connected, has opened the device and the tray program has signalled its icon. It then lets both
// settle, counts their wake-ups over idleSeconds and reads their memory before closing them. Any
// failed wait throws and ends the whole measurement.
std::vector<FigureResult> MeasureIdle(BenchContext& context) {
  FigureResult figure{"2 idle wake-ups (linked client)", "/s", {}, {}, {GoalKind::ClientAtMost, 1.0}, {}};
  FigureResult memory{"2m idle private memory (linked)", "MB", {}, {}, {GoalKind::RatioAtMost, 2.0}, {}};
  std::vector<double> clientSet, traySet;
  bool linuxFigures = false;
  // The name carries this process's ID and reaches the tray program as /event:.
  NamedEvent added(L"VelmBenchIdleTray-" + std::to_wstring(::GetCurrentProcessId()));
  auto& d = context.details;
  for (int rep = 0; rep < context.settings.idleReps; ++rep) {
    const int clientsBefore = context.service.Clients();
    const size_t opensBefore = DeviceOpens();
    // Reset before the tray program starts, so a signal left from the previous rep is not taken
    // for this one.
    added.Reset();
    test::ChildProcess client(context.bin + kClientExe, L"");
    test::ChildProcess tray(context.bin + kTrayExe, L"/event:" + added.Name());
    // Waiting for one more client than before means the new client's connection, not an earlier
    // one.
    if (!context.service.WaitClient(clientsBefore + 1))
      throw std::runtime_error("the client did not connect to the service stand-in");
    if (!PollUntil([&] { return DeviceOpens() > opensBefore; }, 15000))
      throw std::runtime_error("the client did not open the driver stand-in's device");
    if (!PollUntil([&] { return added.Signalled(); }, 15000))
      throw std::runtime_error("the plain tray program did not add its icon");
    ::Sleep(kSettleMs);

    // The counters are made after the settle time, so start-up work falls outside the counted
    // window.
    const WakeupCounter clientCounter(client.pid(), kClientExe), trayCounter(tray.pid(), kTrayExe);
    const ThreadCounts client0 = clientCounter.Sample(), tray0 = trayCounter.Sample();
    const double start = NowMs();
    ::Sleep(static_cast<DWORD>(context.settings.idleSeconds) * 1000);
    const ThreadCounts client1 = clientCounter.Sample(), tray1 = trayCounter.Sample();
    // Rates divide by the measured time, not the nominal idleSeconds, since the sleep and the
    // sampling can run longer.
    const double seconds = (NowMs() - start) / 1000;
    figure.client.push_back(static_cast<double>(SwitchesBetween(client0, client1)) / seconds);
    figure.baseline.push_back(static_cast<double>(SwitchesBetween(tray0, tray1)) / seconds);
    // Memory is read right after the idle window, while both programs still run.
    const MemoryUse clientMemory = ProcessMemory(client.handle(), clientCounter.LinuxPid()),
                    trayMemory = ProcessMemory(tray.handle(), trayCounter.LinuxPid());
    // One Linux reading in any rep makes the 2m line describe the Linux figures.
    if (clientMemory.fromLinux || trayMemory.fromLinux) linuxFigures = true;
    memory.client.push_back(static_cast<double>(clientMemory.privateBytes) / kMb);
    memory.baseline.push_back(static_cast<double>(trayMemory.privateBytes) / kMb);
    clientSet.push_back(static_cast<double>(clientMemory.workingSet) / kMb);
    traySet.push_back(static_cast<double>(trayMemory.workingSet) / kMb);
    // Only the last rep's breakdown is recorded.
    if (rep == context.settings.idleReps - 1)
      MemoryBreakdown(d, client.pid(), clientCounter.LinuxPid(), tray.pid(), trayCounter.LinuxPid());
    // The method and the counter check go ahead of the per-rep thread lines.
    if (rep == 0) {
      d.push_back("figure 2: " + clientCounter.Method());
      d.push_back(CounterCheck());
    }
    d.push_back("  rep " + std::to_string(rep + 1) +
                " client threads (id: wake-ups/s): " + PerThread(client0, client1, seconds));
    d.push_back("  rep " + std::to_string(rep + 1) +
                " baseline threads: " + PerThread(tray0, tray1, seconds));

    // Each rep ends both programs, so the next rep starts fresh ones.
    CloseProgram(client, kClientCaption);
    CloseProgram(tray, kTrayCaption);
  }
  d.push_back("  client /s:   " + JoinValues(figure.client, 2));
  d.push_back("  baseline /s: " + JoinValues(figure.baseline, 2));
  d.push_back(std::string("figure 2m: private bytes after the idle seconds, ") +
              (linuxFigures ? "RssAnon + VmSwap of the Linux process (what Wine gives as PrivateUsage for itself; "
                              "for another process it reports 0)"
                            : "PROCESS_MEMORY_COUNTERS_EX.PrivateUsage"));
  d.push_back("  client MB:   " + JoinValues(memory.client, 2) + "  (working set " + JoinValues(clientSet, 2) + ")");
  d.push_back("  baseline MB: " + JoinValues(memory.baseline, 2) + "  (working set " + JoinValues(traySet, 2) + ")");
  // The two results come back in the order of the placeholders wmain gives Run.
  return {figure, memory};
}

}  // namespace velm::bench
