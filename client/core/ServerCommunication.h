#pragma once
// The client's end of the service pipe: TClientNamedPipeThread owns the pipe,
// connects, reads one block at a time and hands each text to the main thread;
// TCommunicator is what the rest of the client sends through.
#include <windows.h>

#include <functional>
#include <memory>
#include <string_view>

#include "MainThreadInvoker.h"
#include "MessageFraming.h"
#include "WinHandle.h"

namespace velm {

// Runs on the main thread with one received text. The view ends at the text's
// zero unit (which follows it in memory) and is valid only during the call.
using TResponseHandler = std::function<void(std::u16string_view text)>;

class TClientNamedPipeThread {
  struct StartKey {
    explicit StartKey() = default;
  };

 public:
  // Creates the thread running. The thread keeps its object alive until its
  // body ends; it never reconnects once the service has broken the pipe.
  static std::shared_ptr<TClientNamedPipeThread> Start(std::shared_ptr<IMainThreadInvoker> invoker);

  // Only Start creates the object (it needs shared ownership).
  TClientNamedPipeThread(StartKey, std::shared_ptr<IMainThreadInvoker> invoker);
  TClientNamedPipeThread(const TClientNamedPipeThread&) = delete;
  TClientNamedPipeThread& operator=(const TClientNamedPipeThread&) = delete;

  // Main thread only, like every member below.
  void SetOnResponse(TResponseHandler handler) { FOnResponse = std::move(handler); }

  // Writes msg as one 4096-byte block and waits for the write to complete.
  // True when the block was written. Before the link is up or after it has
  // ended it only writes a log line and returns false.
  bool SendToServer(std::u16string_view msg);

  bool Connected() const { return FPipe != nullptr; }
  bool Ended() const { return FEnded; }

 private:
  void Execute();
  UniqueHandle Connect();
  void Receive(HANDLE pipe);
  void DeliverResponse(size_t byteCount);
  // Reads and drops the rest of a message longer than a block; false when
  // the pipe is gone.
  bool DrainMessage(HANDLE pipe, HANDLE readEvent);

  // Written only on the main thread, through a hand-over from the pipe thread,
  // so sends never race with the handle's opening or closing.
  HANDLE FPipe = nullptr;
  bool FEnded = false;

  OVERLAPPED FOverlappedWrt{};
  UniqueHandle FEventWrt;
  TResponseHandler FOnResponse;
  TPipeBlock FBuffer{};  // filled by the pipe thread, read during a hand-over
  std::shared_ptr<IMainThreadInvoker> FInvoker;
};

class TCommunicator {
 public:
  explicit TCommunicator(std::shared_ptr<IMainThreadInvoker> invoker);

  // Logs "At", then sends msg; the result is not passed on. Main thread only.
  void SendToServer(std::u16string_view msg);

  const std::shared_ptr<TClientNamedPipeThread> PipeThread;
};

// Creates Communicator, which starts the pipe thread, and then gives the thread
// handler. Call on the main thread; a later call only replaces the handler.
// Without an invoker, hand-overs go through a message-only window of the
// calling thread.
void StartServerCommunication(TResponseHandler handler);
void StartServerCommunication(TResponseHandler handler,
                              std::shared_ptr<IMainThreadInvoker> invoker);

// The process-wide communicator; nullptr until StartServerCommunication.
TCommunicator* Communicator();

}  // namespace velm
