// Figure 1: from CreateProcess to the tray icon being registered with the
// shell, seen from outside (TrayIcons.h), for the client and for the plain
// tray program alike. The plain program also signals an event right after its
// NIM_ADD, which shows how late the outside view sees an icon.
#include <optional>
#include <stdexcept>

#include "bench/client/BenchSupport.h"
#include "bench/client/Figures.h"
#include "bench/client/TrayIcons.h"

namespace velm::bench {
namespace {

constexpr double kTimeoutMs = 20000;

struct StartTiming {
  double iconMs = 0;
  std::optional<double> windowMs;  // its main window (hidden) exists
  std::optional<double> eventMs;   // the program's own "icon added", where it has one
  bool closedCleanly = true;
};

// Starts the program, waits for one more icon in the tray, then closes the
// program and waits until its icon has gone again.
StartTiming TimeStart(const std::wstring& exe, const std::wstring& args, const std::wstring& caption,
                      NamedEvent* added) {
  const int before = CountTrayIcons();
  if (added) added->Reset();
  StartTiming timing;
  std::optional<double> eventAt, windowAt;
  const double start = NowMs();
  test::ChildProcess process(exe, args);
  const auto iconAt = PollUntil(
      [&] {
        if (added && !eventAt && added->Signalled()) eventAt = NowMs();
        // The previous program has gone: a window with this caption is the new one's.
        if (!windowAt && ::FindWindowW(nullptr, caption.c_str())) windowAt = NowMs();
        return CountTrayIcons() > before;
      },
      kTimeoutMs);
  if (added && !eventAt) eventAt = PollUntil([&] { return added->Signalled(); }, 5000);
  // Let the program finish starting (links, settings file), so every round ends alike.
  if (iconAt) ::Sleep(200);
  timing.closedCleanly = CloseProgram(process, caption);
  PollUntil([&] { return CountTrayIcons() <= before; }, 10000);
  if (!iconAt) throw std::runtime_error("no tray icon appeared for " + test::Narrow(exe));
  timing.iconMs = *iconAt - start;
  if (eventAt) timing.eventMs = *eventAt - start;
  if (windowAt) timing.windowMs = *windowAt - start;
  return timing;
}

}  // namespace

FigureResult MeasureStartup(BenchContext& context) {
  FigureResult figure{"1 start -> tray icon registered", "ms", {}, {}, {GoalKind::RatioAtMost, 1.25}, {}};
  if (!PollUntil(TrayHostPresent, 15000)) {
    figure.missing = "no shell taskbar window (Shell_TrayWnd) to register icons with";
    return figure;
  }
  const TrayAnchor anchor;
  if (!anchor.Added()) {
    figure.missing = "the shell refused the benchmark's own tray icon";
    return figure;
  }
  NamedEvent added(L"VelmBenchTrayAdded-" + std::to_wstring(::GetCurrentProcessId()));
  const std::wstring trayArgs = L"/event:" + added.Name();
  std::vector<double> eventMs, lagMs, windowMs[2];
  int forced = 0;
  // Round 0 warms the caches and is not counted; the order alternates so
  // that neither program always runs on the heels of the other.
  for (int round = 0; round <= context.settings.startReps; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool client = (round + turn) % 2 == 0;
      const StartTiming timing = client ? TimeStart(context.bin + kClientExe, L"", kClientCaption, nullptr)
                                        : TimeStart(context.bin + kTrayExe, trayArgs, kTrayCaption, &added);
      forced += !timing.closedCleanly;
      if (round == 0) continue;
      (client ? figure.client : figure.baseline).push_back(timing.iconMs);
      if (timing.windowMs) windowMs[client].push_back(*timing.windowMs);
      if (timing.eventMs) {
        eventMs.push_back(*timing.eventMs);
        lagMs.push_back(timing.iconMs - *timing.eventMs);
      }
    }
  }
  auto& d = context.details;
  d.push_back("figure 1: icon seen as a new \"__winex11_tray_icon\" window in Wine's tray, polled every ms");
  d.push_back("  client ms:   " + JoinValues(figure.client));
  d.push_back("  baseline ms: " + JoinValues(figure.baseline));
  if (const auto own = Median(eventMs), lag = Median(lagMs); own && lag)
    d.push_back("  baseline by its own event after NIM_ADD: median " + JoinValues({*own}) +
                " ms; the outside view sees icons a median " + JoinValues({*lag}) + " ms later");
  if (const auto c = Median(windowMs[1]), b = Median(windowMs[0]); c && b)
    d.push_back("  main window created (seen by caption): client median " + JoinValues({*c}) +
                " ms, baseline " + JoinValues({*b}) + " ms");
  if (forced)
    d.push_back("  " + std::to_string(forced) + " program(s) had to be ended by PID after WM_CLOSE");
  return figure;
}

}  // namespace velm::bench
