// Figures 3 and 4: the road of a permission request, timed from outside.
//
// 3: the service stand-in is told to write a "TRANSFER_ALERT" block; timed
//    until the alert is visible and its thread is back in its message loop
//    (it answers a sent WM_NULL). The client's input guard, which runs from
//    the moment the alert is shown, is measured on its own: from the moment
//    the alert was seen visible until the first click it takes.
// 4: BM_CLICK on "Continue" once the guard has passed; timed until the
//    stand-in reports the answer block ("wait-blocks" on its control pipe).
//
// The yardstick, velm_bench_plain_window, reads the same block from a second
// stand-in on a pipe of its own, creates and shows a plain window, and on a
// click writes one 4096-byte block: the same road without the product. A
// second copy (/identity, on a third stand-in) also reads the requested
// program's version block and icon and shows them, as any alert about a
// program must: the floor of figure 3 with the client's own reads in it.
#include <algorithm>
#include <stdexcept>

#include "bench/client/BenchSupport.h"
#include "bench/client/Figures.h"
#include "testbed/uidriver/UiDriver.h"

namespace velm::bench {
namespace {

constexpr wchar_t kAlertCaption[] = L"Velmora - Security made easy";
constexpr wchar_t kPlainExe[] = L"velm_bench_plain_window.exe";
constexpr wchar_t kPlainClass[] = L"VelmBenchPlainWindow";
constexpr double kWaitMs = 10000;
// Ten times the guard: a window that has not taken a click by then never will.
constexpr double kGuardLimitMs = 5000;

struct Round {
  double visibleMs;  // request written -> visible and responsive
  double guardMs;    // visible -> first click taken
  double answerMs;   // that click -> answer block at the stand-in
};

// A program on one side of the comparison and the stand-in that talks to it.
struct Side {
  ServiceStandIn& service;
  int instance;
  std::string request;
  int answers = 0;  // blocks the program has sent so far
};

// The stand-in's quoting: blanks kept, backslashes doubled.
std::string Quoted(const std::wstring& text) {
  std::string quoted = "\"";
  for (char c : test::Narrow(text)) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Clicks until the window takes the click (it hides once it has answered);
// the time of the click that was taken.
std::optional<double> ClickUntilTaken(HWND window, HWND button) {
  const double end = NowMs() + kGuardLimitMs;
  while (NowMs() < end) {
    const double clickAt = NowMs();
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &result);
    if (!::IsWindowVisible(window)) return clickAt;
    ::Sleep(2);
  }
  return std::nullopt;
}

void ExpectOk(const test::ControlReply& reply, const std::string& what) {
  if (!reply) throw std::runtime_error(what + ": " + reply.line);
}

// One request and its answer. findWindow returns the window that shows the
// request (nullptr while there is none); its "Continue" button answers.
Round RunRound(Side& side, const std::function<HWND()>& findWindow) {
  const double start = NowMs();
  side.service.Send(side.request);
  HWND window = nullptr;
  const auto shown = PollUntil(
      [&] {
        window = findWindow();
        return window && ::IsWindowVisible(window);
      },
      kWaitMs);
  if (!shown) throw std::runtime_error("no window appeared for the request");
  if (!Responsive(window)) throw std::runtime_error("the window's thread does not answer");
  const double ready = NowMs();
  ExpectOk(side.service.Reply(), "send");

  HWND button = ui_driver::FindChildByText(window, L"Continue");
  if (!button) throw std::runtime_error("the window has no Continue button");
  side.service.Send("wait-blocks " + std::to_string(side.instance) + " " + std::to_string(side.answers + 1) +
                    " " + std::to_string(static_cast<int>(kWaitMs)));
  // Timed as it arrives, not after the click's handler has also hidden the window.
  auto reply = side.service.ReplyLater();
  const auto clickAt = ClickUntilTaken(window, button);
  const TimedReply answer = reply.get();
  if (!clickAt) throw std::runtime_error("the window never took the click");
  ExpectOk(answer.reply, "answer block");
  ++side.answers;
  return {ready - start, *clickAt - *shown, answer.atMs - *clickAt};
}

// The client's permission alert: the window with that caption and a Continue button.
HWND FindPermissionAlert(DWORD pid) {
  return FindProcessWindow(pid, kAlertCaption,
                           [](HWND w) { return ui_driver::FindChildByText(w, L"Continue") != nullptr; });
}

// The program whose file the request names: one with a version block and an icon.
std::wstring RequestedProgram(const std::wstring& fallback) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring notepad = std::wstring(system) + L"\\notepad.exe";
  return test::FileExists(notepad) ? notepad : fallback;
}

}  // namespace

std::vector<FigureResult> MeasureAlertRoundTrip(BenchContext& context) {
  FigureResult shown{"3 request -> alert visible", "ms", {}, {}, {GoalKind::RatioAtMost, 1.25}, {}};
  FigureResult shownFair{"3b the same, floor reads the file", "ms", {}, {},
                         {GoalKind::RatioAtMost, 1.25},       {}};
  FigureResult answered{"4 answer click -> block at service", "ms", {}, {}, {GoalKind::RatioAtMost, 1.1}, {}};
  const std::wstring program = RequestedProgram(context.bin + kClientExe);
  const std::string request = "TRANSFER_ALERT 64 " + Quoted(program);

  // The client on the product's pipe.
  const int clientsBefore = context.service.Clients();
  test::ChildProcess client(context.bin + kClientExe, L"");
  Side clientSide{context.service, context.service.WaitClient(clientsBefore + 1).value_or(-1), {}};
  if (clientSide.instance < 0) throw std::runtime_error("the client did not connect to the service stand-in");
  clientSide.request = "send " + std::to_string(clientSide.instance) + " " + request;
  HWND alert = nullptr;
  if (!PollUntil([&] { return (alert = FindPermissionAlert(client.pid())) != nullptr; }, kWaitMs))
    throw std::runtime_error("the client has no permission alert window");

  // The yardstick on a pipe of its own.
  const std::wstring tag = std::to_wstring(::GetCurrentProcessId());
  const std::wstring plainPipe = L"\\\\.\\pipe\\VelmBenchPlainWindow-" + tag;
  ServiceStandIn plainService(BenchStandIn(context.bin, plainPipe));
  test::ChildProcess plain(context.bin + kPlainExe, L"\"" + plainPipe + L"\"");
  Side plainSide{plainService, plainService.WaitClient(1).value_or(-1), {}};
  if (plainSide.instance < 0) throw std::runtime_error("the plain window program did not connect");
  plainSide.request = "send " + std::to_string(plainSide.instance) + " " + request;

  // The floor that reads the file too, on a third pipe.
  const std::wstring fairPipe = L"\\\\.\\pipe\\VelmBenchPlainIdentity-" + tag;
  ServiceStandIn fairService(BenchStandIn(context.bin, fairPipe));
  test::ChildProcess fair(context.bin + kPlainExe, L"\"" + fairPipe + L"\" /identity");
  Side fairSide{fairService, fairService.WaitClient(1).value_or(-1), {}};
  if (fairSide.instance < 0) throw std::runtime_error("the reading plain window program did not connect");
  fairSide.request = "send " + std::to_string(fairSide.instance) + " " + request;

  const auto clientWindow = [&] { return alert; };
  const auto plainWindow = [] { return ::FindWindowW(kPlainClass, nullptr); };
  std::vector<double> guardMs;
  // Round 0 warms up and is not counted; the order rotates, so that no
  // program always runs on the heels of the same other one.
  enum Who { kClient, kPlain, kFair };
  for (int round = 0; round <= context.settings.alertReps; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      const auto who = static_cast<Who>((round + turn) % 3);
      const Round r = who == kClient  ? RunRound(clientSide, clientWindow)
                      : who == kPlain ? RunRound(plainSide, plainWindow)
                                      : RunRound(fairSide, plainWindow);
      if (who != kClient) PollUntil([&] { return plainWindow() == nullptr; }, kWaitMs);
      ::Sleep(50);  // every program idle again before the next request
      if (round == 0) continue;
      switch (who) {
        case kClient:
          shown.client.push_back(r.visibleMs);
          shownFair.client.push_back(r.visibleMs);
          answered.client.push_back(r.answerMs);
          guardMs.push_back(r.guardMs);
          break;
        case kPlain:
          shown.baseline.push_back(r.visibleMs);
          answered.baseline.push_back(r.answerMs);
          break;
        case kFair:
          shownFair.baseline.push_back(r.visibleMs);
          break;
      }
    }
  }

  // Where the client's time goes: the same request for a file that does not
  // exist has no version block to read and no icon to draw.
  std::vector<double> missingMs;
  clientSide.request = "send " + std::to_string(clientSide.instance) + " TRANSFER_ALERT 64 " +
                       Quoted(L"C:\\velm-bench-missing\\absent.exe");
  for (int round = 0; round < std::min(context.settings.alertReps, 10); ++round) {
    missingMs.push_back(RunRound(clientSide, clientWindow).visibleMs);
    ::Sleep(50);
  }

  const auto received = context.service.ReceivedTexts(clientSide.instance);
  const auto allowed = std::count(received.begin(), received.end(), "ALLOW_IT");
  auto& d = context.details;
  d.push_back("figure 3: request for " + test::Narrow(program) +
              "; visible = IsWindowVisible and a WM_NULL answered");
  d.push_back("  client ms:   " + JoinValues(shown.client));
  d.push_back("  baseline ms: " + JoinValues(shown.baseline));
  d.push_back("  floor that also reads the version block and the icon (3b) ms: " +
              JoinValues(shownFair.baseline));
  d.push_back("  client with a missing program file (no version block, no icon): median " +
              JoinValues({Median(missingMs).value_or(0)}) + " ms; all: " + JoinValues(missingMs));
  d.push_back("input guard (alert visible -> first click taken, clicks every ~2 ms): median " +
              JoinValues({Median(guardMs).value_or(0)}) + " ms; all: " + JoinValues(guardMs));
  d.push_back("figure 4: BM_CLICK sent -> the stand-in's wait-blocks reply read (on a thread of its own)");
  d.push_back("  client ms:   " + JoinValues(answered.client, 2));
  d.push_back("  baseline ms: " + JoinValues(answered.baseline, 2));
  d.push_back("  the stand-in recorded " + std::to_string(allowed) + " of " +
              std::to_string(received.size()) + " client answers as \"ALLOW_IT\"");

  CloseProgram(client, kClientCaption);
  plainService.Break({plainSide.instance}, test::BreakMode::Close);
  fairService.Break({fairSide.instance}, test::BreakMode::Close);
  if (!plain.Wait(10000)) plain.Terminate();
  if (!fair.Wait(10000)) fair.Terminate();
  return {shown, shownFair, answered};
}

}  // namespace velm::bench
