#pragma once
// The HTTP client of one update run on WinINet: status notices turned into
// readable lines, and a GET that streams the body to a sink with a cancel check
// before each chunk. The blocking WinINet calls of a request run on a reader
// thread of its own, so a cancel or the request's deadline ends the request at
// once even while WinINet waits for a server that sends a byte now and then
// (closing a handle does not end such a wait everywhere); the reader closes its
// connection when that wait returns.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace velm {

class UpdateHttp {
 public:
  struct Events {
    std::function<void(const std::wstring& text)> statusLine;  // may come from a reader thread
    std::function<bool()> queryCancel;                         // asked before each chunk and while waiting
    std::function<void(uint64_t size)> workBegin;              // announced size, 0 when none
    std::function<void(uint64_t done)> work;                   // after each chunk
    std::function<void()> workEnd;
  };
  struct Limits {
    // Connect, send and receive limit of each step of a request.
    uint32_t timeoutMs = 30000;
    // The whole request, redirects included: a server that trickles never
    // holds the run (and every later one) for longer.
    std::chrono::milliseconds deadline{std::chrono::minutes(5)};
  };
  struct Request {
    std::wstring url;
    uint64_t maxBytes = 0;
    std::wstring maxBytesText;  // why maxBytes is the limit; a plain figure when empty
    bool refuseHtml = false;    // a web page in place of a file is a portal's
    std::function<bool(std::span<const uint8_t>)> sink;  // false fails the request
  };

  UpdateHttp(Events events, Limits limits);
  ~UpdateHttp();
  UpdateHttp(const UpdateHttp&) = delete;
  UpdateHttp& operator=(const UpdateHttp&) = delete;

  // nullopt when the whole body arrived with a 2xx status, else why not.
  std::optional<std::wstring> Get(const Request& request);
  // True once a cancel ended a request of this run.
  bool Cancelled() const noexcept { return cancelled_; }

  struct Exchange;  // what a request's reader thread shares with the run

 private:
  // One hop: the answer's body, or the next URL of a redirect, or why not.
  std::optional<std::wstring> Hop(const std::wstring& url, const Request& what, std::wstring& redirect);
  std::optional<std::wstring> Body(Exchange& x, std::unique_lock<std::mutex>& lock, const Request& what);
  // Waits until `ready` holds; nullopt, or the cancel or deadline that ended the wait.
  template <typename Ready>
  std::optional<std::wstring> Await(Exchange& x, std::unique_lock<std::mutex>& lock, Ready ready);
  std::wstring DeadlineText() const;

  Events events_;
  Limits limits_;
  std::chrono::steady_clock::time_point deadline_{};  // of the request in progress
  std::atomic<bool> cancelled_ = false;
};

// The system's text for a WinINet or socket error: WinINet's own codes from its
// module's message table, a reason of ours where neither has one.
std::wstring InternetErrorText(DWORD code);

}  // namespace velm
