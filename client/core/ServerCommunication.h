#pragma once
// The client's end of the service pipe: TClientNamedPipeThread owns the pipe,
// connects (retrying until a server is there, and dropping unheard any server
// that is not the service), reads one block at a time and hands each text to
// the main thread; TCommunicator is what the rest of the client sends through.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "client/core/MessageFraming.h"
#include "shared/WinHandle.h"

namespace velm::ui {
class WorkerThread;
}

namespace velm {

// Runs on the main thread with one received text. The view ends at the text's
// zero unit (which follows it in memory) and is valid only during the call.
using TResponseHandler = std::function<void(std::u16string_view text)>;

struct TPipeLinkOptions {
  // How long a send may hold the main thread before its write is cancelled: a
  // service that stops reading must not freeze the client.
  DWORD sendTimeoutMs = 5000;
  // Makes the link's events (tests replace it to see a failure handled).
  std::function<HANDLE()> createEvent = [] { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); };
};

class TClientNamedPipeThread : public std::enable_shared_from_this<TClientNamedPipeThread> {
  struct StartKey {
    explicit StartKey() = default;
  };

 public:
  // Creates the thread running (a ui::WorkerThread whose body keeps this
  // object alive); it never reconnects once the service has broken the pipe.
  static std::shared_ptr<TClientNamedPipeThread> Start(TPipeLinkOptions options = {});

  // Only Start creates the object (it needs shared ownership).
  TClientNamedPipeThread(StartKey, TPipeLinkOptions options);
  TClientNamedPipeThread(const TClientNamedPipeThread&) = delete;
  TClientNamedPipeThread& operator=(const TClientNamedPipeThread&) = delete;

  // Main thread only, like every member below. Until a handler is set, the
  // thread holds the first block it read and reads nothing more, so nothing
  // the service sends before the client is ready is lost.
  void SetOnResponse(TResponseHandler handler);

  // Writes msg as one kPipeBlockSize block and waits (at most sendTimeoutMs)
  // for the write to complete; a write that takes longer is cancelled. True
  // when the block was written. Before the link is up, after it has ended, or
  // while a cancelled write still holds the block, it only writes a log line
  // and returns false.
  bool SendToServer(std::u16string_view msg);

  bool Connected() const { return FPipe != nullptr; }
  bool Ended() const { return FEnded; }

  // Asks the thread to end (tests; the client never does).
  void Terminate() { stop_.request_stop(); }

 private:
  void Execute(ui::WorkerThread& worker);
  UniqueHandle Connect(ui::WorkerThread& worker);
  void Receive(ui::WorkerThread& worker, HANDLE pipe, HANDLE readEvent);
  bool WaitForHandler(ui::WorkerThread& worker);
  void DeliverResponse(size_t byteCount);
  // Reads and drops the rest of a message longer than a block; false when
  // the pipe is gone.
  bool DrainMessage(HANDLE pipe, HANDLE readEvent);
  // Lets go of the pipe for good; on the main thread, or on the worker when
  // the hand-over could not be made.
  void EndLink();

  TPipeLinkOptions options_;
  std::stop_source stop_;  // main thread only

  // Set and cleared through a hand-over from the pipe thread, so sends never
  // race with the handle's opening or closing; sendLock_ covers the one case
  // where the worker must clear it itself.
  std::atomic<HANDLE> FPipe = nullptr;
  std::atomic<bool> FEnded = false;
  std::mutex sendLock_;

  // One write at a time; its block lives here, so a write the system has not
  // finished (even after its cancellation) never reads freed memory.
  OVERLAPPED FOverlappedWrt{};
  UniqueHandle FEventWrt;
  TPipeBlock FWriteBlock{};
  bool writeOutstanding_ = false;

  TResponseHandler FOnResponse;
  std::mutex handlerLock_;
  std::condition_variable handlerSet_;
  bool hasHandler_ = false;
  TPipeBlock FBuffer{};  // filled by the pipe thread, read during a hand-over
};

// The client's one service link, made by the program entry before the forms:
// it starts the pipe thread, whose messages wait until the entry, once the
// forms exist, hands them to the main window through PipeThread->SetOnResponse.
class TCommunicator {
 public:
  explicit TCommunicator(TPipeLinkOptions options = {});

  // Logs "At", then sends msg; the result is not passed on. Main thread only.
  void SendToServer(std::u16string_view msg);

  const std::shared_ptr<TClientNamedPipeThread> PipeThread;
};

}  // namespace velm
