// Pipe round trip through the client's link against a raw pipe echo, measured
// in the same run. The server end (a thread here) writes one 4096-byte service
// block and reads the answer block:
//   link: TClientNamedPipeThread reads it and hands it to the main thread,
//         whose handler answers through TCommunicator::SendToServer;
//   raw:  a thread reads the block (overlapped, like the link) and writes the
//         answer at once.
// Usage: velm_pipe_bench [ROUND_TRIPS]   (of each kind; default 5000)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "client/core/ServerCommunication.h"
#include "ui/Application.h"

namespace velm {
namespace {

constexpr wchar_t kRawPipeName[] = L"\\\\.\\pipe\\VelmoraBenchRawEcho";

UniqueHandle CreateServerEnd(const wchar_t* name) {
  return UniqueHandle(::CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536,
                                         65536, 0, nullptr));
}

std::vector<std::byte> ServiceBlock() {
  std::vector<std::byte> block = Utf16LeBytes(EncodeField(kMsgTransferAlert) + EncodeField(u"200") +
                                              EncodeField(u"C:\\Program Files\\App\\app.exe"));
  block.resize(kPipeBlockSize);
  return block;
}

// Waits for one overlapped operation started on handle; false when it failed.
bool Finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started) {
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
  DWORD count = 0;
  return ::GetOverlappedResult(handle, &overlapped, &count, TRUE) != FALSE;
}

// The raw client: reads a block and answers it, until the pipe breaks.
void RawEchoClient() {
  UniqueHandle pipe;
  while (!pipe) {
    pipe.reset(::CreateFileW(kRawPipeName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!pipe) ::Sleep(1);
  }
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  TPipeBlock buffer{};
  const TPipeBlock answer = OutgoingBlock(kMsgAllowIt);
  for (;;) {
    OVERLAPPED read{};
    read.hEvent = event.get();
    if (!Finish(pipe.get(), read, ::ReadFile(pipe.get(), buffer.data(), kPipeBlockSize, nullptr, &read)))
      return;
    OVERLAPPED write{};
    write.hEvent = event.get();
    if (!Finish(pipe.get(), write, ::WriteFile(pipe.get(), answer.data(), kPipeBlockSize, nullptr, &write)))
      return;
  }
}

// One round trip as the service sees it, in microseconds.
double RoundTrip(HANDLE pipe, const std::vector<std::byte>& block) {
  static const double ticksPerMicrosecond = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1e6;
  }();
  TPipeBlock answer{};
  DWORD count = 0;
  LARGE_INTEGER start, end;
  ::QueryPerformanceCounter(&start);
  ::WriteFile(pipe, block.data(), static_cast<DWORD>(block.size()), &count, nullptr);
  ::ReadFile(pipe, answer.data(), kPipeBlockSize, &count, nullptr);
  ::QueryPerformanceCounter(&end);
  return static_cast<double>(end.QuadPart - start.QuadPart) / ticksPerMicrosecond;
}

// The value below which the given fraction of the samples lie.
double Percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

double Median(const std::vector<double>& samples) { return Percentile(samples, 0.5); }

double Mean(const std::vector<double>& samples) {
  return std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
}

void Measure(int roundTrips, DWORD mainThread) {
  UniqueHandle link = CreateServerEnd(kPipeName);
  UniqueHandle raw = CreateServerEnd(kRawPipeName);
  if (!link || !raw) {
    std::printf("cannot create the pipes (error %lu)\n", ::GetLastError());
    ::PostThreadMessageW(mainThread, WM_QUIT, 1, 0);
    return;
  }
  std::thread rawClient(RawEchoClient);
  ::ConnectNamedPipe(link.get(), nullptr);  // the link connects within its 100 ms retry
  ::ConnectNamedPipe(raw.get(), nullptr);

  const auto block = ServiceBlock();
  for (int i = 0; i < 200; ++i) {  // warm-up
    RoundTrip(link.get(), block);
    RoundTrip(raw.get(), block);
  }
  std::vector<double> linkSamples, rawSamples;
  // Alternating single round trips, so that other load on the machine hits
  // both kinds alike.
  for (int i = 0; i < roundTrips; ++i) {
    linkSamples.push_back(RoundTrip(link.get(), block));
    rawSamples.push_back(RoundTrip(raw.get(), block));
  }
  raw.reset();
  rawClient.join();

  std::printf("pipe round trip, 4096-byte blocks, %d of each kind, alternating\n", roundTrips);
  std::printf("raw pipe echo:        p10 %7.1f us  median %7.1f us  mean %7.1f us\n",
              Percentile(rawSamples, 0.1), Median(rawSamples), Mean(rawSamples));
  std::printf("through client link:  p10 %7.1f us  median %7.1f us  mean %7.1f us\n",
              Percentile(linkSamples, 0.1), Median(linkSamples), Mean(linkSamples));
  std::printf("ratio link/raw:       p10 %7.2f     median %7.2f     mean %7.2f   (goal <= 1.20)\n",
              Percentile(linkSamples, 0.1) / Percentile(rawSamples, 0.1),
              Median(linkSamples) / Median(rawSamples), Mean(linkSamples) / Mean(rawSamples));
  std::fflush(stdout);
  ::PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
}

}  // namespace
}  // namespace velm

int wmain(int argc, wchar_t** argv) {
  using namespace velm;
  const int roundTrips = argc > 1 ? std::max(1, std::stoi(argv[1])) : 5000;
  const DWORD mainThread = ::GetCurrentThreadId();
  MSG msg;
  ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the main thread's queue exists from here

  ui::Application app;  // the link hands over through the application
  TCommunicator link;
  link.PipeThread->SetOnResponse([&link](std::u16string_view) { link.SendToServer(kMsgAllowIt); });
  std::thread server(Measure, roundTrips, mainThread);
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  server.join();
  return static_cast<int>(msg.wParam);
}
