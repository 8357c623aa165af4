#pragma once
// The four figures of the client benchmark. Each runs VelmClient.exe and its
// yardstick program alternately in the same run and returns one value per
// repetition for both; lines worth reading next to the table go to details.
#include <string>
#include <vector>

#include "testbed/service/ServiceStandIn.h"
#include "bench/client/Stats.h"

namespace velm::bench {

using test::ServiceStandIn;
using test::StandInOptions;
using test::TimedReply;

// The stand-in as the benchmark starts it: on `pipe` (empty: the product's),
// its "ready" line kept off the table, told to quit at the end.
inline StandInOptions BenchStandIn(const std::wstring& bin, const std::wstring& pipe) {
  return {.pipe = pipe, .binFolder = bin, .captureOutput = true, .quitOnEnd = true};
}

inline constexpr wchar_t kClientExe[] = L"VelmClient.exe";
inline constexpr wchar_t kClientCaption[] = L"Velm Client";
inline constexpr wchar_t kTrayExe[] = L"velm_bench_tray.exe";
inline constexpr wchar_t kTrayCaption[] = L"Velmora tray bench";

struct BenchSettings {
  int startReps = 15;    // figure 1
  int alertReps = 20;    // figures 3 and 4
  int idleReps = 3;      // figure 2
  int idleSeconds = 10;  // figure 2, per repetition
};

struct BenchContext {
  std::wstring bin;         // folder of the programs, ending in a backslash
  ServiceStandIn& service;  // on the product's pipe; the driver stand-in runs too
  BenchSettings settings;
  std::vector<std::string>& details;
};

// 1: process start -> tray icon registered, against velm_bench_tray.
FigureResult MeasureStartup(BenchContext& context);
// 2: wake-ups per second of a linked, idle client, against an idle
// velm_bench_tray; 2m: the private memory of both after those seconds.
std::vector<FigureResult> MeasureIdle(BenchContext& context);
// 3: request block -> alert visible, and 4: answer click -> answer block at
// the service, against velm_bench_plain_window (3b: against its copy that also
// reads the program's version block and icon); the input guard goes to details.
std::vector<FigureResult> MeasureAlertRoundTrip(BenchContext& context);

}  // namespace velm::bench
