#include "ServerCommunication.h"

#include <string>
#include <thread>

#include "Logger.h"

namespace velm {

namespace {

constexpr wchar_t kWhereExecute[] = L"TClientNamedPipeThread.Execute";
constexpr wchar_t kWhereSend[] = L"TClientNamedPipeThread.SendToServer";
constexpr DWORD kRetryMilliseconds = 100;

std::wstring ErrorLine(const wchar_t* text, DWORD code) {
  return text + ErrorText(static_cast<int32_t>(code));
}

std::unique_ptr<TCommunicator>& CommunicatorInstance() {
  static std::unique_ptr<TCommunicator> instance;
  return instance;
}

}  // namespace

std::shared_ptr<TClientNamedPipeThread> TClientNamedPipeThread::Start(
    std::shared_ptr<IMainThreadInvoker> invoker) {
  auto thread = std::make_shared<TClientNamedPipeThread>(StartKey{}, std::move(invoker));
  std::thread([self = thread] { self->Execute(); }).detach();
  return thread;
}

TClientNamedPipeThread::TClientNamedPipeThread(StartKey,
                                               std::shared_ptr<IMainThreadInvoker> invoker)
    : FEventWrt(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), FInvoker(std::move(invoker)) {}

void TClientNamedPipeThread::Execute() {
  UniqueHandle pipe = Connect();
  // Read whole messages: one read is one block even when a service writes a
  // short or an overlong one, so one bad block cannot shift every later one.
  // A byte-type pipe refuses this and is read as it is.
  DWORD mode = PIPE_READMODE_MESSAGE;
  ::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
  LogMessage(L"Connected to service pipe", kWhereExecute);
  FInvoker->RunOnMainThread([this, h = pipe.get()] { FPipe = h; });
  Receive(pipe.get());
  // The main thread lets go of the handle before it is closed here.
  FInvoker->RunOnMainThread([this] {
    FPipe = nullptr;
    FEnded = true;
  });
}

UniqueHandle TClientNamedPipeThread::Connect() {
  for (;;) {
    UniqueHandle pipe(::CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe) return pipe;
    const DWORD code = ::GetLastError();
    if (!IsQuietOpenError(code)) LogMessage(ErrorLine(L"CreateFileW failed ", code), kWhereExecute);
    ::Sleep(kRetryMilliseconds);
  }
}

void TClientNamedPipeThread::Receive(HANDLE pipe) {
  UniqueHandle readEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  bool lastReadFailed = false;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = readEvent.get();
    DWORD error = ERROR_SUCCESS;
    if (!::ReadFile(pipe, FBuffer.data(), kPipeBlockSize, nullptr, &overlapped)) {
      error = ::GetLastError();
      if (error == ERROR_IO_PENDING) {
        ::WaitForSingleObject(readEvent.get(), INFINITE);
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
      if (!DrainMessage(pipe, readEvent.get())) return;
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
    // A failing handler costs its own message only; the link reads on.
    try {
      FInvoker->RunOnMainThread([this, byteCount] { DeliverResponse(byteCount); });
    } catch (const std::exception& e) {
      const std::string what = e.what();
      LogMessage(L"Response handler failed: " + std::wstring(what.begin(), what.end()),
                 kWhereExecute);
    } catch (...) {
      LogMessage(L"Response handler failed", kWhereExecute);
    }
  }
}

bool TClientNamedPipeThread::DrainMessage(HANDLE pipe, HANDLE readEvent) {
  std::array<std::byte, kPipeBlockSize> scrap;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = readEvent;
    DWORD count = 0;
    if (::ReadFile(pipe, scrap.data(), kPipeBlockSize, nullptr, &overlapped) ||
        (::GetLastError() == ERROR_IO_PENDING &&
         ::GetOverlappedResult(pipe, &overlapped, &count, TRUE)))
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
  if (!FPipe) {
    LogMessage(FEnded ? L"Service pipe link has ended; message not sent"
                      : L"Service pipe not connected yet; message not sent",
               kWhereSend);
    return false;
  }
  const TPipeBlock block = OutgoingBlock(msg);
  FOverlappedWrt = OVERLAPPED{};
  FOverlappedWrt.hEvent = FEventWrt.get();
  const BOOL written = ::WriteFile(FPipe, block.data(), kPipeBlockSize, nullptr, &FOverlappedWrt);
  DWORD error = written ? ERROR_SUCCESS : ::GetLastError();
  LogMessage(written ? L"WriteFile result = True" : L"WriteFile result = False", kWhereSend);
  if (written) return true;
  if (error == ERROR_IO_PENDING) {
    ::WaitForSingleObject(FEventWrt.get(), INFINITE);
    LogMessage(L"After WaitForSingleObject(FEventWrt, ...)", kWhereSend);
    DWORD count = 0;
    if (::GetOverlappedResult(FPipe, &FOverlappedWrt, &count, FALSE)) return true;
    error = ::GetLastError();
  }
  LogMessage(ErrorLine(L"LastError = ", error), kWhereSend);
  return false;
}

TCommunicator::TCommunicator(std::shared_ptr<IMainThreadInvoker> invoker)
    : PipeThread(TClientNamedPipeThread::Start(std::move(invoker))) {}

void TCommunicator::SendToServer(std::u16string_view msg) {
  LogMessage(L"At", L"TCommunicator.SendToServer");
  PipeThread->SendToServer(msg);
}

void StartServerCommunication(TResponseHandler handler) {
  StartServerCommunication(std::move(handler),
                           CommunicatorInstance() ? nullptr : MakeMessageWindowInvoker());
}

void StartServerCommunication(TResponseHandler handler,
                              std::shared_ptr<IMainThreadInvoker> invoker) {
  auto& instance = CommunicatorInstance();
  if (!instance) instance = std::make_unique<TCommunicator>(std::move(invoker));
  instance->PipeThread->SetOnResponse(std::move(handler));
}

TCommunicator* Communicator() { return CommunicatorInstance().get(); }

}  // namespace velm
