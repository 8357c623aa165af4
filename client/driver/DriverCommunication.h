#pragma once
// The client's one long-lived connection to the protection driver: a worker
// thread that opens "\\.\Velmora" as soon as the driver is there and keeps the
// handle, plus the routines through which the main thread sends commands.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "WinHandle.h"

namespace velm {

// Runs a function on the main thread and returns when it has run there.
using MainThreadRunner = std::function<void(const std::function<void()>&)>;
// Data handler: the 8-byte buffer and its size (always 8).
using DriverDataHandler = std::function<void(const void* data, int32_t size)>;

class TDriverCommunicationThread : public std::enable_shared_from_this<TDriverCommunicationThread> {
 public:
  static constexpr int32_t BufferSize = 8;
  static constexpr int kRetries = 20;
  static constexpr DWORD kPassMs = 100;

  // Starts the worker; the object stays alive while its worker runs.
  static std::shared_ptr<TDriverCommunicationThread> Start(MainThreadRunner runOnMain);

  // Sends one command over the kept handle: up to 21 attempts, 100 ms apart;
  // a command that still fails is dropped. Always returns true.
  bool SendIoControl(uint32_t code, const void* inBuffer, uint32_t inSize);

  void SetOnData(DriverDataHandler handler);

  // Asks the worker to end (tests; the client never does) and, when `wait`,
  // waits for it.
  void Terminate(bool wait = true);

  HANDLE DeviceHandle() const { return deviceHandle_.load(); }

  ~TDriverCommunicationThread();

 private:
  explicit TDriverCommunicationThread(MainThreadRunner runOnMain);
  void Execute();
  bool OpenLoop();
  void PollLoop();
  void CallDataHandler();
  DriverDataHandler OnData() const;

  MainThreadRunner runOnMain_;
  uint8_t buffer_[BufferSize] = {};
  // Written only by the worker; 0 before the first attempt, INVALID_HANDLE_VALUE
  // while attempts fail.
  std::atomic<HANDLE> deviceHandle_{nullptr};
  mutable std::mutex handlerLock_;
  DriverDataHandler onData_;
  UniqueHandle wake_;       // set when a handler is assigned or the thread must end
  UniqueHandle finished_;   // set when Execute has returned
  std::atomic<bool> terminated_{false};
};

// The one instance; none until StartDriverCommunication runs.
extern std::shared_ptr<TDriverCommunicationThread> DriverThread;

void StartDriverCommunication(MainThreadRunner runOnMain, DriverDataHandler handler = {});
void SendClientExit();
void SendProcessActionRecord(const void* record, uint32_t size);

}  // namespace velm
