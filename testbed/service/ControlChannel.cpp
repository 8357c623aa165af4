#include "testbed/service/ControlChannel.h"

namespace velm::standin {

// thread_ is declared after pipeName_ and server_, so both are initialized before Run starts on
// the new thread.
TControlChannel::TControlChannel(std::wstring pipeName, TStandInServer& server)
    : pipeName_(std::move(pipeName)), server_(server), thread_([this] { Run(); }) {}

TControlChannel::~TControlChannel() {
  if (thread_.joinable()) thread_.join();
}

bool TControlChannel::Complete(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD& count) {
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
  const HANDLE waits[] = {overlapped.hEvent, server_.QuitEvent()};
  // A wake by the quit event, or a failed wait, cancels the operation and then waits for the
  // cancellation to finish, so the caller's stack OVERLAPPED and buffer are no longer in use when
  // this returns.
  if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe, &overlapped);
    ::GetOverlappedResult(pipe, &overlapped, &count, TRUE);
    return false;
  }
  return ::GetOverlappedResult(pipe, &overlapped, &count, FALSE) != FALSE;
}

void TControlChannel::Run() {
  // One manual-reset event is shared by every connect, read and write on this thread.
  UniqueHandle ioEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  while (::WaitForSingleObject(server_.QuitEvent(), 0) != WAIT_OBJECT_0) {
    UniqueHandle pipe(::CreateNamedPipeW(pipeName_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                                         nullptr));
    // When creation fails, the error is recorded and creation is tried again after a second, or at
    // once when quit is set.
    if (!pipe) {
      server_.Record().Line("control pipe cannot be created: error " + std::to_string(::GetLastError()));
      ::WaitForSingleObject(server_.QuitEvent(), 1000);
      continue;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = ioEvent.get();
    ::ResetEvent(ioEvent.get());
    DWORD count = 0;
    const BOOL connected = ::ConnectNamedPipe(pipe.get(), &overlapped);
    // ERROR_PIPE_CONNECTED means a client connected before ConnectNamedPipe was called, which
    // still counts as a connection; otherwise Complete gets FALSE so that it checks for
    // ERROR_IO_PENDING.
    if (connected || ::GetLastError() == ERROR_PIPE_CONNECTED ||
        Complete(pipe.get(), overlapped, FALSE, count))
      Serve(pipe.get(), ioEvent.get());
    ::DisconnectNamedPipe(pipe.get());
  }
}

void TControlChannel::Serve(HANDLE pipe, HANDLE ioEvent) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = ioEvent;
    DWORD count = 0;
    const BOOL started = ::ReadFile(pipe, chunk, sizeof chunk, nullptr, &overlapped);
    if (!Complete(pipe, overlapped, started, count)) return;
    pending.append(chunk, count);
    // One read may hold part of a line or several lines; whole lines are answered in order and the
    // remainder waits in pending for the next read.
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // A trailing CR is dropped, so clients that end lines with CRLF are parsed the same.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string reply = server_.Execute(FromUtf8(line)) + "\n";
      OVERLAPPED write{};
      write.hEvent = ioEvent;
      const BOOL written = ::WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), nullptr, &write);
      if (!Complete(pipe, write, written, count)) return;
    }
  }
}

}  // namespace velm::standin
