#pragma once
// The client's one long-lived connection to the protection driver: a worker
// thread that opens "\\.\Velmora" as soon as the driver is there, keeps the
// handle and sends the commands the main thread queues for it.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "shared/WinHandle.h"

namespace velm::ui {
class WorkerThread;
}

namespace velm {

// Data handler: the 8-byte buffer and its size (always 8).
using DriverDataHandler = std::function<void(const void* data, int32_t size)>;

class TDriverCommunicationThread : public std::enable_shared_from_this<TDriverCommunicationThread> {
 public:
  static constexpr int32_t BufferSize = 8;
  static constexpr int kRetries = 20;
  static constexpr DWORD kPassMs = 100;
  // How long the main thread waits for the client-exit command: its 21
  // attempts and a command that was under way.
  static constexpr DWORD kExitWaitMs = 3500;

  // Starts the worker (a ui::WorkerThread whose body keeps this object alive).
  static std::shared_ptr<TDriverCommunicationThread> Start();

  // Queues one command and returns at once (always true): the link thread
  // sends the commands in order, each with up to 21 attempts 100 ms apart,
  // and drops one that still fails. The main thread is never held by a
  // refusing or missing driver.
  bool SendIoControl(uint32_t code, const void* inBuffer, uint32_t inSize);

  // Waits up to timeoutMs until every command queued so far was sent or
  // dropped; true when they all were.
  bool WaitForCommands(DWORD timeoutMs);
  // Drops the queued commands no attempt was made for yet; returns how many.
  size_t DropQueuedCommands();

  void SetOnData(DriverDataHandler handler);

  // Asks the worker to end (tests; the client never does) and, when `wait`,
  // waits for it at most timeoutMs. Safe on the main thread with a data
  // handler set: the hand-overs that arrive meanwhile are run.
  bool Terminate(bool wait = true, DWORD timeoutMs = 5000);

  HANDLE DeviceHandle() const { return deviceHandle_.load(); }

  ~TDriverCommunicationThread();

 private:
  struct Command {
    uint32_t code;
    std::vector<uint8_t> input;
  };

  TDriverCommunicationThread();
  enum class Attempt { None, Done, Failed };

  void Execute(ui::WorkerThread& worker);
  void TryOpen();
  // One attempt for the command at the head of the queue. Done: it went out
  // or used up its attempts; Failed: the next attempt follows after a pause.
  Attempt SendNextAttempt();
  void Poll(ui::WorkerThread& worker);
  void CallDataHandler();
  DriverDataHandler OnData() const;
  bool Stopping() const { return ::WaitForSingleObject(stopped_.get(), 0) == WAIT_OBJECT_0; }

  uint8_t buffer_[BufferSize] = {};
  // Written only by the worker; 0 before the first attempt, INVALID_HANDLE_VALUE
  // while attempts fail.
  std::atomic<HANDLE> deviceHandle_{nullptr};
  bool deviceFound_ = false;  // worker only

  mutable std::mutex lock_;  // guards what the main thread hands the worker
  DriverDataHandler onData_;
  std::deque<Command> queue_;
  bool abandon_ = false;            // drop the command under way before its next attempt
  std::optional<Command> current_;  // worker only: the command under way
  int attempts_ = 0;                // worker only: attempts made for it

  UniqueHandle wake_;      // a command or a handler arrived
  UniqueHandle stopped_;   // the end was asked for (manual reset)
  UniqueHandle idle_;      // no command waits (manual reset)
  UniqueHandle finished_;  // Execute has returned
  std::stop_source stop_;  // main thread only
};

// Sends the client-exit command ahead of anything still queued and waits for
// it at most kExitWaitMs.
void SendClientExit(TDriverCommunicationThread& link);

}  // namespace velm
