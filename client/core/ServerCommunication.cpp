#include "client/core/ServerCommunication.h"

#include <optional>
#include <string>

#include "client/core/PipePeer.h"
#include "shared/DecimalText.h"
#include "shared/Logger.h"
#include "shared/ServiceProcess.h"
#include "ui/WorkerThread.h"

namespace velm {

namespace {

constexpr wchar_t kWhereExecute[] = L"TClientNamedPipeThread.Execute";
constexpr wchar_t kWhereSend[] = L"TClientNamedPipeThread.SendToServer";
constexpr DWORD kRetryMilliseconds = 100;
// After a cancellation the system finishes the write at once; this only
// bounds a system that does not.
constexpr DWORD kCancelGraceMs = 1000;

std::wstring ErrorLine(const wchar_t* text, DWORD code) {
  return text + ErrorText(code);
}

// Asks who created the pipe's server end and whether that is the service.
// A refusal is logged when it differs from the previous one, not every 100 ms.
bool PeerIsService(HANDLE pipe, std::wstring& lastRefusal) {
  ULONG serverId = 0;
  std::optional<uint32_t> server;
  if (::GetNamedPipeServerProcessId(pipe, &serverId)) server = serverId;
  const ServiceProcessInfo service = QueryServiceProcess(kServiceEntryName);
  const PeerVerdict verdict = JudgePipeServer(server, service);
  const std::wstring text = PeerVerdictText(verdict, server, service);
  if (PeerAccepted(verdict)) {
    if (!text.empty()) LogMessage(text, kWhereExecute);
    return true;
  }
  if (text != lastRefusal) LogMessage(text, kWhereExecute);
  lastRefusal = text;
  return false;
}

}  // namespace

std::shared_ptr<TClientNamedPipeThread> TClientNamedPipeThread::Start(TPipeLinkOptions options) {
  auto thread = std::make_shared<TClientNamedPipeThread>(StartKey{}, std::move(options));
  // The body keeps the object alive until it ends.
  thread->stop_ =
      ui::WorkerThread::Start([self = thread](ui::WorkerThread& worker) { self->Execute(worker); });
  return thread;
}

TClientNamedPipeThread::TClientNamedPipeThread(StartKey, TPipeLinkOptions options)
    : options_(std::move(options)) {}

void TClientNamedPipeThread::SetOnResponse(TResponseHandler handler) {
  FOnResponse = std::move(handler);
  if (!FOnResponse) return;
  {
    std::lock_guard lock(handlerLock_);
    hasHandler_ = true;
  }
  handlerSet_.notify_all();
}

void TClientNamedPipeThread::Execute(ui::WorkerThread& worker) {
  UniqueHandle writeEvent(options_.createEvent());
  UniqueHandle readEvent(writeEvent ? options_.createEvent() : nullptr);
  if (!writeEvent || !readEvent) {
    // Without its events no I/O could be waited for: the link ends before it starts.
    LogMessage(ErrorLine(L"CreateEventW failed ", ::GetLastError()), kWhereExecute);
    if (!worker.Synchronize([this] { EndLink(); })) EndLink();
    return;
  }
  FEventWrt = std::move(writeEvent);  // the main thread uses it only once FPipe is set
  UniqueHandle pipe = Connect(worker);
  if (pipe) {
    // Read whole messages: one read is one block even when a service writes a
    // short or an overlong one, so one bad block cannot shift every later one.
    // A byte-type pipe refuses this and is read as it is.
    DWORD mode = PIPE_READMODE_MESSAGE;
    ::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
    LogMessage(L"Connected to service pipe", kWhereExecute);
    worker.Synchronize([this, h = pipe.get()] { FPipe = h; });
    Receive(worker, pipe.get(), readEvent.get());
  }
  // The main thread lets go of the handle before it is closed here; when the
  // hand-over cannot be made, the send lock keeps a send from using it meanwhile.
  if (!worker.Synchronize([this] { EndLink(); })) EndLink();
}

void TClientNamedPipeThread::EndLink() {
  std::lock_guard lock(sendLock_);
  FPipe = nullptr;
  FEnded = true;
}

UniqueHandle TClientNamedPipeThread::Connect(ui::WorkerThread& worker) {
  std::wstring lastRefusal;
  while (!worker.Terminated()) {
    // Identification only: whoever owns the server end may learn who we are
    // but can never act as us.
    UniqueHandle pipe(::CreateFileW(
        kPipeName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) {
      // Nothing is read from or written to a server that is not the service:
      // it is dropped unheard and the next try may find the real one.
      if (PeerIsService(pipe.get(), lastRefusal)) return pipe;
    } else {
      const DWORD code = ::GetLastError();
      if (!IsQuietOpenError(code)) LogMessage(ErrorLine(L"CreateFileW failed ", code), kWhereExecute);
    }
    ::Sleep(kRetryMilliseconds);
  }
  return {};
}

bool TClientNamedPipeThread::WaitForHandler(ui::WorkerThread& worker) {
  std::unique_lock lock(handlerLock_);
  while (!hasHandler_ && !worker.Terminated())
    handlerSet_.wait_for(lock, std::chrono::milliseconds(kRetryMilliseconds));
  return hasHandler_ && !worker.Terminated();
}

void TClientNamedPipeThread::Receive(ui::WorkerThread& worker, HANDLE pipe, HANDLE readEvent) {
  bool lastReadFailed = false;
  while (!worker.Terminated()) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = readEvent;
    DWORD error = ERROR_SUCCESS;
    if (!::ReadFile(pipe, FBuffer.data(), kPipeBlockSize, nullptr, &overlapped)) {
      error = ::GetLastError();
      if (error == ERROR_IO_PENDING) {
        ::WaitForSingleObject(readEvent, INFINITE);
        error = ERROR_SUCCESS;
      }
    }
    DWORD byteCount = 0;
    // A failed count query is ignored, unless it says the pipe is gone.
    if (error == ERROR_SUCCESS && !::GetOverlappedResult(pipe, &overlapped, &byteCount, FALSE)) {
      const DWORD queryError = ::GetLastError();
      if (EndsLink(queryError)) error = queryError;
      if (queryError == ERROR_MORE_DATA) error = queryError;
    }
    if (error == ERROR_MORE_DATA) {
      // A message longer than a block: its first block counts, the rest is dropped.
      LogMessage(L"Message longer than a block; the rest is dropped", kWhereExecute);
      if (!DrainMessage(pipe, readEvent)) return;
      byteCount = kPipeBlockSize;
      error = ERROR_SUCCESS;
    }

    if (error != ERROR_SUCCESS) {
      // A broken pipe is the service's normal way to end the link.
      if (error != ERROR_BROKEN_PIPE) LogMessage(ErrorLine(L"ReadFile failed ", error), kWhereExecute);
      if (EndsLink(error)) return;
      // An error that repeats at once is retried at the pace of the other loops.
      if (lastReadFailed) ::Sleep(kRetryMilliseconds);
      lastReadFailed = true;
      continue;
    }
    lastReadFailed = false;
    // Nothing reaches the dispatcher before the client is ready for it; the
    // block waits here and the service's next one waits in the pipe.
    if (!WaitForHandler(worker)) return;
    // A failing handler costs its own message only (the application reports
    // it); the link reads on.
    worker.Synchronize([this, byteCount] { DeliverResponse(byteCount); });
  }
}

bool TClientNamedPipeThread::DrainMessage(HANDLE pipe, HANDLE readEvent) {
  std::array<std::byte, kPipeBlockSize> scrap;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = readEvent;
    DWORD count = 0;
    if (::ReadFile(pipe, scrap.data(), kPipeBlockSize, nullptr, &overlapped) ||
        (::GetLastError() == ERROR_IO_PENDING && ::GetOverlappedResult(pipe, &overlapped, &count, TRUE)))
      return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_MORE_DATA) continue;
    return !EndsLink(error);
  }
}

void TClientNamedPipeThread::DeliverResponse(size_t byteCount) {
  if (!FOnResponse) return;
  const std::u16string text = BlockText(FBuffer, byteCount);
  FOnResponse(text);
}

bool TClientNamedPipeThread::SendToServer(std::u16string_view msg) {
  std::lock_guard lock(sendLock_);
  const HANDLE pipe = FPipe;
  if (!pipe) {
    LogMessage(FEnded ? L"Service pipe link has ended; message not sent"
                      : L"Service pipe not connected yet; message not sent",
               kWhereSend);
    return false;
  }
  DWORD count = 0;
  if (writeOutstanding_) {
    // A write the system did not give up even when cancelled still owns the block.
    if (::WaitForSingleObject(FEventWrt.get(), 0) != WAIT_OBJECT_0) {
      LogMessage(L"The previous block is still being written; message not sent", kWhereSend);
      return false;
    }
    ::GetOverlappedResult(pipe, &FOverlappedWrt, &count, FALSE);
    writeOutstanding_ = false;
  }
  FWriteBlock = OutgoingBlock(msg);
  FOverlappedWrt = OVERLAPPED{};
  FOverlappedWrt.hEvent = FEventWrt.get();
  const BOOL written = ::WriteFile(pipe, FWriteBlock.data(), kPipeBlockSize, nullptr, &FOverlappedWrt);
  DWORD error = written ? ERROR_SUCCESS : ::GetLastError();
  LogMessage(written ? L"WriteFile result = True" : L"WriteFile result = False", kWhereSend);
  if (written) return true;
  if (error == ERROR_IO_PENDING) {
    if (::WaitForSingleObject(FEventWrt.get(), options_.sendTimeoutMs) != WAIT_OBJECT_0) {
      // The service does not read: give the block up rather than the client.
      ::CancelIoEx(pipe, &FOverlappedWrt);
      if (::WaitForSingleObject(FEventWrt.get(), kCancelGraceMs) != WAIT_OBJECT_0) {
        writeOutstanding_ = true;
        LogMessage(L"The service did not take the block in time; the write could not be cancelled",
                   kWhereSend);
        return false;
      }
      if (::GetOverlappedResult(pipe, &FOverlappedWrt, &count, FALSE)) return true;  // it made it
      LogMessage(L"The service did not take the block within " + DecimalText(options_.sendTimeoutMs) +
                     L" ms; message dropped",
                 kWhereSend);
      return false;
    }
    LogMessage(L"After WaitForSingleObject(FEventWrt, ...)", kWhereSend);
    if (::GetOverlappedResult(pipe, &FOverlappedWrt, &count, FALSE)) return true;
    error = ::GetLastError();
  }
  LogMessage(ErrorLine(L"LastError = ", error), kWhereSend);
  return false;
}

TCommunicator::TCommunicator(TPipeLinkOptions options)
    : PipeThread(TClientNamedPipeThread::Start(std::move(options))) {}

void TCommunicator::SendToServer(std::u16string_view msg) {
  LogMessage(L"At", L"TCommunicator.SendToServer");
  PipeThread->SendToServer(msg);
}

}  // namespace velm
