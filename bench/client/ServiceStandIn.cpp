#include "bench/client/ServiceStandIn.h"

#include <cstdlib>
#include <stdexcept>

#include "bench/client/BenchSupport.h"

namespace velm::bench {
namespace {

// Waits for an overlapped operation on the control pipe; false on failure or time-out.
bool Finish(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD timeoutMs, DWORD& count) {
  // GetLastError must be read here, right after the ReadFile or WriteFile that produced started;
  // ERROR_IO_PENDING means the operation is still running.
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
  // On time-out the operation is cancelled and then waited for with bWait TRUE, so the caller's
  // OVERLAPPED and buffer on its stack are no longer in use once this returns.
  if (::WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe, &overlapped);
    ::GetOverlappedResult(pipe, &overlapped, &count, TRUE);
    return false;
  }
  return ::GetOverlappedResult(pipe, &overlapped, &count, FALSE) != FALSE;
}

}  // namespace

ServiceStandIn::ServiceStandIn(const std::wstring& binFolder, const std::wstring& tag,
                               const std::wstring& pipeName)
    : controlPipe_(L"\\\\.\\pipe\\VelmBenchStandIn-" + tag),
      recordPath_(ScratchFolder() + L"standin-" + tag + L".txt"),
      ioEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  ::DeleteFileW(recordPath_.c_str());
  std::wstring args = L"--console --control \"" + controlPipe_ + L"\" --record \"" + recordPath_ + L"\"";
  if (!pipeName.empty()) args += L" --pipe \"" + pipeName + L"\"";
  // Its "ready" line is caught here, not mixed into the table; errors still show.
  process_ = std::make_unique<test::ChildProcess>(binFolder + L"VelmoraServiceStandIn.exe", args, true);
  const auto opened = PollUntil(
      [&] {
        control_.reset(::CreateFileW(controlPipe_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (control_) return true;
        // An already ended process turns into an error with its own message instead of further
        // retries for the full 15 s.
        if (::WaitForSingleObject(process_->handle(), 0) == WAIT_OBJECT_0)
          throw std::runtime_error("the service stand-in ended at once (is its pipe taken?)");
        ::Sleep(20);
        return false;
      },
      15000);
  if (!opened) throw std::runtime_error("the service stand-in's control pipe did not appear");
}

ServiceStandIn::~ServiceStandIn() {
  try {
    if (control_) {
      // The reply is awaited so that the quit is read before the pipe is closed; its text is
      // ignored, and a throw from Send lands in the catch.
      Send("quit");
      Reply(5000);
    }
  } catch (const std::exception&) {
    // The control pipe is gone already; the handle below ends it.
  }
  control_.reset();
  if (!process_->Wait(10000)) process_->Terminate();
}

void ServiceStandIn::Send(const std::string& line) {
  const std::string request = line + "\n";
  OVERLAPPED overlapped{};
  overlapped.hEvent = ioEvent_.get();
  ::ResetEvent(ioEvent_.get());
  DWORD count = 0;
  const BOOL started =
      ::WriteFile(control_.get(), request.data(), static_cast<DWORD>(request.size()), nullptr, &overlapped);
  // A partial write is treated as a broken pipe as well.
  if (!Finish(control_.get(), overlapped, started, 15000, count) || count != request.size())
    throw std::runtime_error("the service stand-in's control pipe broke");
}

std::string ServiceStandIn::Reply(DWORD timeoutMs) {
  // The deadline is fixed once, so several partial reads together wait no longer than timeoutMs:
  // with 15000 ms and a first chunk without a newline after 4000 ms, the next read waits at most
  // about 11000 ms.
  const double end = NowMs() + timeoutMs;
  for (;;) {
    if (const size_t at = pending_.find('\n'); at != std::string::npos) {
      std::string line = pending_.substr(0, at);
      pending_.erase(0, at + 1);
      return line;
    }
    const double left = end - NowMs();
    // Both a time-out and a broken pipe give this ERR text instead of an exception, so callers
    // such as WaitClient simply see a failed reply.
    if (left <= 0) return "ERR no reply in time";
    char chunk[512];
    OVERLAPPED overlapped{};
    overlapped.hEvent = ioEvent_.get();
    ::ResetEvent(ioEvent_.get());
    DWORD count = 0;
    const BOOL started = ::ReadFile(control_.get(), chunk, sizeof chunk, nullptr, &overlapped);
    if (!Finish(control_.get(), overlapped, started, static_cast<DWORD>(left), count))
      return "ERR no reply in time";
    // Bytes after the first newline stay in pending_ and are returned by later calls without
    // another read.
    pending_.append(chunk, count);
  }
}

std::string ServiceStandIn::Command(const std::string& line, DWORD timeoutMs) {
  Send(line);
  return Reply(timeoutMs);
}

std::future<TimedReply> ServiceStandIn::ReplyLater(DWORD timeoutMs) {
  return std::async(std::launch::async, [this, timeoutMs] {
    std::string line = Reply(timeoutMs);
    // The time is taken on the reading thread as soon as the line is there, not when the caller
    // calls get().
    return TimedReply{std::move(line), NowMs()};
  });
}

int ServiceStandIn::Clients() {
  const std::string reply = Command("status");
  const size_t at = reply.find("clients=");
  // The offset 8 is the length of "clients="; -1 when the reply lacks it, an ERR reply included.
  return at == std::string::npos ? -1 : std::atoi(reply.c_str() + at + 8);
}

int ServiceStandIn::WaitClient(int nth, DWORD timeoutMs) {
  const std::string reply =
      Command("wait-client " + std::to_string(nth) + " " + std::to_string(timeoutMs), timeoutMs + 5000);
  // "OK 2" gives 2; any other reply gives -1.
  return reply.starts_with("OK ") ? std::atoi(reply.c_str() + 3) : -1;
}

std::vector<std::string> ServiceStandIn::Received(int instance) const {
  std::vector<std::string> texts;
  const auto bytes = test::ReadFileBytes(recordPath_);
  if (!bytes) return texts;
  const std::string prefix = "inst=" + std::to_string(instance) + " ";
  for (const auto& line : test::SplitCrLfLines(*bytes)) {
    // "YYYY-MM-DD HH:MM:SS.mmm inst=0 conn=1 recv bytes=4096 tail=zero text=\"ALLOW_IT\""
    if (line.size() < 24 || line.compare(24, prefix.size(), prefix) != 0) continue;
    if (line.find(" recv ") == std::string::npos) continue;
    const size_t text = line.find("text=\"");
    // The substring starts after text=" and drops the final character, the closing quote. A recv
    // line without text=" still adds an empty string, so the list keeps one entry per recorded
    // block.
    texts.push_back(text == std::string::npos ? std::string()
                                              : line.substr(text + 6, line.size() - text - 7));
  }
  return texts;
}

}  // namespace velm::bench
