#pragma once
// The HTTP client of one update run on WinINet: one session handle for every
// request of the run, its status callback turned into readable lines, and a
// GET that streams the body to a sink with a cancel check before each chunk.
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace velm {

class UpdateHttp {
 public:
  struct Events {
    std::function<void(const std::wstring& text)> statusLine;
    std::function<bool()> queryCancel;             // asked before each chunk and by the cancel watch
    std::function<void(uint64_t size)> workBegin;  // announced size, 0 when none
    std::function<void(uint64_t done)> work;       // after each chunk
    std::function<void()> workEnd;
  };
  struct Request {
    std::wstring url;
    uint64_t maxBytes = 0;
    bool refuseHtml = false;                             // a web page in place of a file is a portal's
    std::function<bool(std::span<const uint8_t>)> sink;  // false fails the request
  };

  UpdateHttp(Events events, uint32_t timeoutMs);
  ~UpdateHttp();
  UpdateHttp(const UpdateHttp&) = delete;
  UpdateHttp& operator=(const UpdateHttp&) = delete;

  // nullopt when the whole body arrived with a 2xx status, else why not.
  std::optional<std::wstring> Get(const Request& request);
  // True once a cancel closed a request of this run.
  bool Cancelled() const noexcept { return cancelled_; }

 private:
  static void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD);
  void Status(DWORD status);
  std::optional<std::wstring> Transfer(HINTERNET request, const Request& what);
  // The request handle the cancel watch may close; closed at most once.
  void Arm(HINTERNET handle);
  void CloseArmed(bool byCancel);
  void WatchForCancel();
  void SetTimeouts(HINTERNET handle) const;

  Events events_;
  uint32_t timeoutMs_;
  HINTERNET session_ = nullptr;
  std::wstring host_;
  std::mutex armedMutex_;
  HINTERNET armed_ = nullptr;
  std::atomic<bool> cancelled_ = false;
  std::thread watch_;
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool watchStop_ = false;
};

}  // namespace velm
