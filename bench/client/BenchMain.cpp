// velm_bench_client: client-level benchmarks of VelmClient.exe, each as a
// ratio against a minimal program measured in the same run (README.md).
//
//   velm_bench_client.exe [--start-reps N] [--alert-reps N] [--idle-reps N]
//                         [--idle-seconds S] [--figures 1234]
//
// Runs inside a Wine session of its own (or on Windows): it installs the
// driver stand-in, starts the service stand-in on the product's pipe, and
// starts and ends every program itself, by PID.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>
#include <vector>

#include "bench/client/BenchSupport.h"
#include "bench/client/Figures.h"
#include "testbed/service/ServiceStandIn.h"
#include "bench/client/Stats.h"
#include "shared/Logger.h"
#include "shared/SystemLibrary.h"
#include "shared/WinHandle.h"
#include "testbed/driver/DriverStandIn.h"

namespace {

using namespace velm::bench;

// Settings start from BenchSettings' own defaults; figures holds the digits of the figures to run,
// all four unless --figures gives others.
struct Options {
  BenchSettings settings;
  std::wstring figures = L"1234";
};

// Arguments come strictly in name/value pairs. A name without a value, an unknown name, or a zero,
// negative or non-numeric number fails: "--idle-reps abc" reads as 0 and is refused, while
// "--start-reps 5" sets startReps to 5.
bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring name = argv[i];
    if (i + 1 >= argc) return false;
    const wchar_t* value = argv[++i];
    const int number = static_cast<int>(std::wcstol(value, nullptr, 10));
    // The --figures value is kept as text, so the number parsed from it plays no part.
    if (name == L"--figures") {
      options.figures = value;
    } else if (number <= 0) {
      return false;
    } else if (name == L"--start-reps") {
      options.settings.startReps = number;
    } else if (name == L"--alert-reps") {
      options.settings.alertReps = number;
    } else if (name == L"--idle-reps") {
      options.settings.idleReps = number;
    } else if (name == L"--idle-seconds") {
      options.settings.idleSeconds = number;
    } else {
      return false;
    }
  }
  return true;
}

// Sleep(1) really sleeps about one millisecond while this lives.
struct FineTimer {
  // Sets the system timer resolution to 1 ms. The destructor's matching timeEndPeriod(1) undoes
  // it, and copying is deleted so each begin gets exactly one end.
  FineTimer() { ::timeBeginPeriod(1); }
  ~FineTimer() { ::timeEndPeriod(1); }
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;
};

bool DebugModeOn() {
  HKEY key = nullptr;
  // Only whether the key can be opened for reading counts; no value is read, and the handle closes
  // on return.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, velm::kDebugModeKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  const velm::UniqueHKey opened(key);  // only its existence matters
  return true;
}

std::string WineVersion() {
  using Version = const char*(__cdecl*)();
  // wine_get_version is looked up in ntdll.dll; when the lookup yields nothing, the program is
  // taken to run on Windows.
  const auto get = velm::SystemFunction<Version>(L"ntdll.dll", "wine_get_version");
  return get ? std::string("Wine ") + get() : "Windows";
}

bool Wanted(const Options& options, wchar_t figure) {
  // A figure runs when its digit appears anywhere in the --figures text, so "13" runs figures 1
  // and 3.
  return options.figures.find(figure) != std::wstring::npos;
}

// Runs one measurement; a failure becomes the figure's "not measured" reason.
template <typename Measure>
void Run(std::vector<FigureResult>& results, std::vector<FigureResult> placeholders, Measure measure) {
  // measure is called once. If it throws a std::exception, every placeholder is appended with the
  // error text as its missing reason, so the table still has a row for each figure asked for.
  try {
    for (auto& figure : measure()) results.push_back(std::move(figure));
  } catch (const std::exception& error) {
    for (auto& figure : placeholders) {
      figure.missing = error.what();
      results.push_back(std::move(figure));
    }
  }
}

FigureResult Placeholder(const char* name, const char* unit, Goal goal) {
  // Empty client and baseline values and no missing reason; Run fills in the reason when the
  // measurement fails.
  return {name, unit, {}, {}, goal, {}};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  // Usage errors and refused preconditions exit with 2, a failed set-up with 1.
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: velm_bench_client [--start-reps N] [--alert-reps N] [--idle-reps N] "
                 "[--idle-seconds S] [--figures 1234]\n");
    return 2;
  }
  if (DebugModeOn()) {
    std::fprintf(stderr, "The DebugMode key exists: the client would log every step. Remove it first.\n");
    return 2;
  }
  // Any top-level window with the client's caption counts, whatever process owns it.
  if (::FindWindowW(nullptr, velm::bench::kClientCaption)) {
    std::fprintf(stderr, "A client already runs in this session; the benchmark starts its own.\n");
    return 2;
  }
  // Kept until wmain returns, so every one-millisecond sleep in the measurements stays near one
  // millisecond.
  const FineTimer fineTimer;

  std::vector<FigureResult> results;
  std::vector<std::string> details;
  std::printf("VelmClient benchmark: %u-bit programs under %s\n", static_cast<unsigned>(sizeof(void*) * 8),
              WineVersion().c_str());
  // Flushed so the heading shows before the measurements run.
  std::fflush(stdout);
  try {
    // The driver and service objects live until the end of this try block, across every
    // measurement.
    const velm::standin::DriverStandIn driver;
    ServiceStandIn service(BenchStandIn(velm::test::BinFolder(), L""));
    // context refers to the service, the settings and details; each measurement appends its
    // explanation lines to details.
    BenchContext context{velm::test::BinFolder(), service, options.settings, details};
    const Goal startGoal{GoalKind::RatioAtMost, 1.25}, idleGoal{GoalKind::ClientAtMost, 1.0};
    if (Wanted(options, L'1'))
      Run(results, {Placeholder("1 start -> tray icon registered", "ms", startGoal)},
          [&] { return std::vector{MeasureStartup(context)}; });
    if (Wanted(options, L'2'))
      Run(results,
          {Placeholder("2 idle wake-ups (linked client)", "/s", idleGoal),
           Placeholder("2m idle private memory (linked)", "MB", {GoalKind::RatioAtMost, 2.0})},
          [&] { return MeasureIdle(context); });
    // Figures 3 and 4 come from one measurement, so asking for either one runs it and adds all
    // three rows.
    if (Wanted(options, L'3') || Wanted(options, L'4'))
      Run(results,
          {Placeholder("3 request -> alert visible", "ms", {GoalKind::RatioAtMost, 1.25}),
           Placeholder("3b the same, floor reads the file", "ms", {GoalKind::RatioAtMost, 1.25}),
           Placeholder("4 answer click -> block at service", "ms", {GoalKind::RatioAtMost, 1.1})},
          [&] { return MeasureAlertRoundTrip(context); });
  } catch (const std::exception& error) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", error.what());
    return 1;
  }

  // The table comes after every measurement, and the details lines follow it.
  std::printf("\n%s\n", RenderTable(results).c_str());
  for (const auto& line : details) std::printf("%s\n", line.c_str());
  return 0;
}
