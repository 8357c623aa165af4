#include "client/database/UpdateHttp.h"

#include <wininet.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "client/database/UpdateList.h"
#include "shared/DecimalText.h"
#include "shared/LogFormat.h"
#include "shared/Logger.h"
#include "shared/WinHandle.h"
#include "ui/ErrorReport.h"

namespace velm {
namespace {

constexpr DWORD kChunkBytes = 64 * 1024;
// What a reader may read ahead of the run before it waits.
constexpr std::size_t kReadAheadBytes = 4 * kChunkBytes;
// How often a waiting run asks for a cancel and looks at the deadline.
constexpr auto kWatchPeriod = std::chrono::milliseconds(100);
// A few hops are what a moved server needs; more is a loop.
constexpr int kMaxRedirects = 5;
constexpr std::wstring_view kWhere = L"TInetUpdateThread.Execute";

// The last error with the HTTP layer's own texts (12xxx codes).
std::wstring LastInternetErrorText() { return InternetErrorText(::GetLastError()); }

bool IsRedirect(DWORD code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

std::optional<std::wstring> QueryText(HINTERNET request, DWORD info) {
  std::vector<wchar_t> buffer(256);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    DWORD index = 0;
    if (::HttpQueryInfoW(request, info, buffer.data(), &size, &index)) {
      return std::wstring(buffer.data(), size / sizeof(wchar_t));
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size > 64 * 1024) return std::nullopt;
    buffer.resize(size / sizeof(wchar_t) + 1);
  }
  return std::nullopt;
}

std::optional<uint64_t> ParseLength(const std::wstring& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  return value;
}

// Not every WinINet passes the session's limits on to its requests: each
// handle gets them, so a silent server ends the request in any case.
void SetTimeouts(HINTERNET handle, DWORD timeoutMs) {
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
    DWORD value = timeoutMs;
    if (!::InternetSetOptionW(handle, option, &value, sizeof(value))) {
      LogMessage(L"Time limit refused: " + LastInternetErrorText(), L"TInetUpdateThread.Create");
    }
  }
}

}  // namespace

std::wstring InternetErrorText(DWORD code) {
  wchar_t buf[256] = {};
  DWORD n = 0;
  if (code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST) {
    if (HMODULE module = ::GetModuleHandleW(L"wininet.dll")) {
      n = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0, buf, 256,
                           nullptr);
    }
  } else {
    n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf, 256,
                         nullptr);
  }
  std::wstring text = TrimSystemMessage(std::wstring_view(buf, n));
  if (text.empty()) text = InternetErrorFallback(code);
  return FormatErrorText(static_cast<int32_t>(code), text);
}

// Shared by the run and the reader thread of one request; the reader keeps it
// (and its handles, whose notices name it) until its last WinINet call returned.
struct UpdateHttp::Exchange {
  // Set before the reader starts.
  std::wstring host, object;
  INTERNET_PORT port = 0;
  bool secure = false;
  DWORD timeoutMs = 0;

  std::mutex mutex;
  std::condition_variable changed;
  // The run no longer waits: nothing more is handed to it.
  bool abandoned = false;
  std::function<void(const std::wstring&)> statusLine;
  // What the reader found.
  bool headers = false;
  DWORD status = 0;
  std::optional<std::wstring> location, contentType, contentLength;
  std::deque<std::vector<uint8_t>> chunks;
  std::size_t queued = 0;
  std::optional<std::wstring> fault;
  bool ended = false;

  void Status(DWORD code);
  void Read();
  std::optional<std::wstring> ReadSteps();
  static void CALLBACK Callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    if (context) reinterpret_cast<Exchange*>(context)->Status(status);
  }
};

void UpdateHttp::Exchange::Status(DWORD code) {
  std::wstring text;
  switch (code) {
    case INTERNET_STATUS_RESOLVING_NAME:
      text = L"Resolving hostname " + host + L"...";
      break;
    case INTERNET_STATUS_CONNECTING_TO_SERVER:
      text = L"Connecting to " + host + L"...";
      break;
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
      text = L"Connected.";
      break;
    case INTERNET_STATUS_CLOSING_CONNECTION:
      text = L"Disconnecting...";
      break;
    case INTERNET_STATUS_CONNECTION_CLOSED:
      text = L"Disconnected.";
      break;
    default:
      return;
  }
  std::lock_guard lock(mutex);
  if (abandoned || !statusLine) return;
  try {
    statusLine(text);
  } catch (...) {
    // Raised inside WinINet on the reader thread, where nothing could catch
    // it: logged, and no further line is handed on.
    LogMessage(L"A status line was not shown: " + ui::ExceptionMessage(std::current_exception()), kWhere);
    statusLine = nullptr;
  }
}

// The reader thread's body. Nothing may escape it: it would end the client.
void UpdateHttp::Exchange::Read() {
  std::optional<std::wstring> why;
  try {
    why = ReadSteps();  // its handles are closed when it returns
  } catch (...) {
    why = L"The transfer stopped: " + ui::ExceptionMessage(std::current_exception());
    LogMessage(*why, kWhere);
  }
  std::lock_guard lock(mutex);
  fault = std::move(why);
  ended = true;
  changed.notify_all();
}

std::optional<std::wstring> UpdateHttp::Exchange::ReadSteps() {
  // Preconfigured: the user's own proxy settings, as every request of the system.
  UniqueInternet session(::InternetOpenW(L"Velmora", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session.get()) return LastInternetErrorText();
  if (::InternetSetStatusCallbackW(session.get(), &Callback) == INTERNET_INVALID_STATUS_CALLBACK) {
    LogMessage(L"Status callback refused", L"TInetUpdateThread.Create");
  }
  SetTimeouts(session.get(), timeoutMs);
  const auto context = reinterpret_cast<DWORD_PTR>(this);
  UniqueInternet connection(::InternetConnectW(session.get(), host.c_str(), port, nullptr, nullptr,
                                               INTERNET_SERVICE_HTTP, 0, context));
  if (!connection.get()) return LastInternetErrorText();
  SetTimeouts(connection.get(), timeoutMs);
  // Redirects are followed by the run, a few at most, so one that loops ends the request.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (secure) flags |= INTERNET_FLAG_SECURE;
  UniqueInternet request(
      ::HttpOpenRequestW(connection.get(), L"GET", object.c_str(), nullptr, nullptr, nullptr, flags, context));
  if (!request.get()) return LastInternetErrorText();
  SetTimeouts(request.get(), timeoutMs);
  if (!::HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) return LastInternetErrorText();
  DWORD code = 0, size = sizeof(code), index = 0;
  if (!::HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, &index)) {
    return L"No status: " + LastInternetErrorText();
  }
  {
    auto where = QueryText(request.get(), HTTP_QUERY_LOCATION);
    auto type = QueryText(request.get(), HTTP_QUERY_CONTENT_TYPE);
    auto length = QueryText(request.get(), HTTP_QUERY_CONTENT_LENGTH);
    std::lock_guard lock(mutex);
    status = code;
    location = std::move(where);
    contentType = std::move(type);
    contentLength = std::move(length);
    headers = true;
    changed.notify_all();
    if (abandoned || code < 200 || code > 299) return std::nullopt;
  }
  for (;;) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return abandoned || queued < kReadAheadBytes; });
      if (abandoned) return std::nullopt;
    }
    // Asking first what has arrived makes each read return with what is
    // there, so an abandoned request is closed after the next piece at the latest.
    DWORD available = 0;
    if (!::InternetQueryDataAvailable(request.get(), &available, 0, 0)) {
      return L"The transfer broke off: " + LastInternetErrorText();
    }
    if (available == 0) return std::nullopt;
    std::vector<uint8_t> chunk(std::min<DWORD>(available, kChunkBytes));
    DWORD got = 0;
    if (!::InternetReadFile(request.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got)) {
      return L"The transfer broke off: " + LastInternetErrorText();
    }
    if (got == 0) return std::nullopt;
    std::lock_guard lock(mutex);
    queued += got;
    // Small pieces the run has not taken yet go out as one: fewer hand-overs and writes.
    if (!chunks.empty() && chunks.back().size() + got <= kChunkBytes) {
      chunks.back().insert(chunks.back().end(), chunk.begin(), chunk.begin() + got);
    } else {
      chunk.resize(got);
      chunks.push_back(std::move(chunk));
    }
    changed.notify_all();
  }
}

UpdateHttp::UpdateHttp(Events events, Limits limits) : events_(std::move(events)), limits_(limits) {}

UpdateHttp::~UpdateHttp() = default;

std::wstring UpdateHttp::DeadlineText() const {
  const auto ms = limits_.deadline.count();
  return L"The request did not end within " +
         (ms % 1000 == 0 ? DecimalText(ms / 1000) + L" s" : DecimalText(ms) + L" ms");
}

template <typename Ready>
std::optional<std::wstring> UpdateHttp::Await(Exchange& x, std::unique_lock<std::mutex>& lock, Ready ready) {
  for (;;) {
    // Looked at before every piece too: a server that sends a little now and
    // then, never pausing a whole watch period, still meets the deadline.
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline_) return DeadlineText();
    if (x.changed.wait_until(lock, std::min(now + kWatchPeriod, deadline_), ready)) return std::nullopt;
    lock.unlock();
    const bool cancel = events_.queryCancel && events_.queryCancel();
    lock.lock();
    if (cancel) {
      cancelled_ = true;
      return L"Cancelled";
    }
  }
}

std::optional<std::wstring> UpdateHttp::Get(const Request& what) {
  if (cancelled_) return L"Cancelled";
  deadline_ = std::chrono::steady_clock::now() + limits_.deadline;
  std::wstring url = what.url;
  for (int hop = 0;; ++hop) {
    std::wstring next;
    std::optional<std::wstring> fault = Hop(url, what, next);
    if (cancelled_) return L"Cancelled";
    if (fault || next.empty()) return fault;
    if (hop == kMaxRedirects) {
      return L"More than " + DecimalText(kMaxRedirects) + L" redirects (the last to " + next + L")";
    }
    if (auto refused = RedirectFault(next)) return refused;
    url = std::move(next);
  }
}

std::optional<std::wstring> UpdateHttp::Hop(const std::wstring& url, const Request& what,
                                            std::wstring& redirect) {
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!::InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return L"Bad URL: " + LastInternetErrorText();
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return L"Not an HTTP URL";
  auto x = std::make_shared<Exchange>();
  x->host.assign(parts.lpszHostName, parts.dwHostNameLength);
  x->object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  x->object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (x->object.empty()) x->object = L"/";
  x->port = parts.nPort;
  x->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  x->timeoutMs = limits_.timeoutMs;
  x->statusLine = events_.statusLine;
  std::thread([x] { x->Read(); }).detach();

  std::unique_lock lock(x->mutex);
  // However the hop ends, its reader hands nothing more to this run.
  struct Leave {
    Exchange& x;
    std::unique_lock<std::mutex>& lock;
    ~Leave() {
      if (!lock.owns_lock()) lock.lock();
      x.abandoned = true;
      x.statusLine = nullptr;
      x.changed.notify_all();
    }
  } leave{*x, lock};

  if (auto why = Await(*x, lock, [&] { return x->headers || x->ended; })) return why;
  if (!x->headers) return x->fault.value_or(L"No answer");
  if (IsRedirect(x->status)) {
    if (!x->location || x->location->empty()) return L"A redirect without a place to go";
    redirect = ResolveRedirect(url, *x->location);
    // The connection is closed before the next hop opens one.
    if (auto why = Await(*x, lock, [&] { return x->ended; })) return why;
    return std::nullopt;
  }
  if (x->status < 200 || x->status > 299) {
    return L"The server answered with status " + DecimalText(x->status);
  }
  if (what.refuseHtml && IsHtmlContentType(x->contentType.value_or(L""))) return L"The server sent a web page";
  return Body(*x, lock, what);
}

std::optional<std::wstring> UpdateHttp::Body(Exchange& x, std::unique_lock<std::mutex>& lock,
                                             const Request& what) {
  const std::wstring tooLarge =
      what.maxBytesText.empty() ? DecimalText(what.maxBytes) + L" bytes" : what.maxBytesText;
  std::optional<uint64_t> announced;
  if (x.contentLength) {
    announced = ParseLength(*x.contentLength);
    if (!announced) return L"Bad Content-Length";
    if (*announced > what.maxBytes)
      return L"The server announced " + DecimalText(*announced) + L" bytes, more than " + tooLarge;
  }
  lock.unlock();
  if (events_.workBegin) events_.workBegin(announced.value_or(0));
  struct WorkEnd {
    const Events& events;
    ~WorkEnd() {
      if (events.workEnd) events.workEnd();
    }
  } workEnd{events_};
  lock.lock();
  uint64_t done = 0;
  for (;;) {
    if (auto why = Await(x, lock, [&] { return !x.chunks.empty() || x.ended; })) return why;
    if (x.chunks.empty()) break;  // ended
    std::vector<uint8_t> chunk = std::move(x.chunks.front());
    x.chunks.pop_front();
    x.queued -= chunk.size();
    x.changed.notify_all();
    lock.unlock();
    done += chunk.size();
    if (announced && done > *announced) {
      return L"The server sent more than the " + DecimalText(*announced) + L" bytes it announced";
    }
    if (done > what.maxBytes) return L"The server sent more than " + tooLarge;
    if (events_.queryCancel && events_.queryCancel()) {
      cancelled_ = true;
      return L"Cancelled";
    }
    if (!what.sink(std::span<const uint8_t>(chunk.data(), chunk.size()))) return L"The data could not be stored";
    if (events_.work) events_.work(done);
    lock.lock();
  }
  if (x.fault) return x.fault;
  if (announced && done != *announced) {
    return L"The transfer ended after " + DecimalText(done) + L" of " + DecimalText(*announced) +
           L" bytes";
  }
  return std::nullopt;
}

}  // namespace velm
