#include "client/database/UpdateHttp.h"

#include <chrono>
#include <vector>

#include "client/database/UpdateList.h"
#include "shared/Logger.h"

namespace velm {
namespace {

constexpr DWORD kChunkBytes = 64 * 1024;
// A cancel must also stop a request that waits for a server that sends nothing.
constexpr auto kWatchPeriod = std::chrono::milliseconds(100);

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
  ~InternetHandle() {
    if (h_) ::InternetCloseHandle(h_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return h_; }

 private:
  HINTERNET h_;
};

std::wstring LastErrorText() { return ErrorText(static_cast<int32_t>(::GetLastError())); }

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

}  // namespace

// Not every WinINet ends a read that waits when another thread closes its
// handle, nor does every one pass the session's limits on to its requests:
// each handle gets them, so a silent server ends the request in any case.
void UpdateHttp::SetTimeouts(HINTERNET handle) const {
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
    DWORD value = timeoutMs_;
    if (!::InternetSetOptionW(handle, option, &value, sizeof(value))) {
      LogMessage(L"Time limit refused: " + LastErrorText(), L"TInetUpdateThread.Create");
    }
  }
}

UpdateHttp::UpdateHttp(Events events, uint32_t timeoutMs)
    : events_(std::move(events)), timeoutMs_(timeoutMs) {
  // Preconfigured: the user's own proxy settings, as every request of the system.
  session_ = ::InternetOpenW(L"Velmora", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session_) {
    LogMessage(LastErrorText(), L"TInetUpdateThread.Create");
  } else {
    if (::InternetSetStatusCallbackW(session_, &StatusCallback) == INTERNET_INVALID_STATUS_CALLBACK) {
      LogMessage(L"Status callback refused", L"TInetUpdateThread.Create");
    }
    SetTimeouts(session_);
  }
  watch_ = std::thread([this] { WatchForCancel(); });
}

UpdateHttp::~UpdateHttp() {
  {
    std::lock_guard lock(watchMutex_);
    watchStop_ = true;
  }
  watchWake_.notify_all();
  watch_.join();
  CloseArmed(false);
  if (session_) ::InternetCloseHandle(session_);
}

void CALLBACK UpdateHttp::StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (context) reinterpret_cast<UpdateHttp*>(context)->Status(status);
}

void UpdateHttp::Status(DWORD status) {
  std::wstring text;
  switch (status) {
    case INTERNET_STATUS_RESOLVING_NAME:
      text = L"Resolving hostname " + host_ + L"...";
      break;
    case INTERNET_STATUS_CONNECTING_TO_SERVER:
      text = L"Connecting to " + host_ + L"...";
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
  if (events_.statusLine) events_.statusLine(text);
}

void UpdateHttp::Arm(HINTERNET handle) {
  std::lock_guard lock(armedMutex_);
  armed_ = handle;
}

void UpdateHttp::CloseArmed(bool byCancel) {
  HINTERNET handle = nullptr;
  {
    std::lock_guard lock(armedMutex_);
    handle = armed_;
    armed_ = nullptr;
    if (byCancel && handle) cancelled_ = true;
  }
  // Closing the request handle from here ends a read or send that waits.
  if (handle) ::InternetCloseHandle(handle);
}

void UpdateHttp::WatchForCancel() {
  std::unique_lock lock(watchMutex_);
  while (!watchWake_.wait_for(lock, kWatchPeriod, [&] { return watchStop_; })) {
    bool busy = false;
    {
      std::lock_guard armedLock(armedMutex_);
      busy = armed_ != nullptr;
    }
    if (busy && events_.queryCancel && events_.queryCancel()) CloseArmed(true);
  }
}

std::optional<std::wstring> UpdateHttp::Get(const Request& what) {
  if (!session_) return L"No Internet session";
  if (cancelled_) return L"Cancelled";
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!::InternetCrackUrlW(what.url.c_str(), 0, 0, &parts)) return L"Bad URL: " + LastErrorText();
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return L"Not an HTTP URL";
  host_.assign(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (object.empty()) object = L"/";

  const auto context = reinterpret_cast<DWORD_PTR>(this);
  InternetHandle connection(::InternetConnectW(session_, host_.c_str(), parts.nPort, nullptr, nullptr,
                                               INTERNET_SERVICE_HTTP, 0, context));
  if (!connection.get()) return LastErrorText();
  SetTimeouts(connection.get());
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
  HINTERNET request =
      ::HttpOpenRequestW(connection.get(), L"GET", object.c_str(), nullptr, nullptr, nullptr, flags, context);
  if (!request) return LastErrorText();
  Arm(request);
  SetTimeouts(request);
  std::optional<std::wstring> fault = Transfer(request, what);
  CloseArmed(false);
  if (cancelled_) return L"Cancelled";
  return fault;
}

std::optional<std::wstring> UpdateHttp::Transfer(HINTERNET request, const Request& what) {
  if (!::HttpSendRequestW(request, nullptr, 0, nullptr, 0)) return LastErrorText();
  DWORD code = 0, size = sizeof(code), index = 0;
  if (!::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, &index)) {
    return L"No status: " + LastErrorText();
  }
  if (code < 200 || code > 299) return L"The server answered with status " + std::to_wstring(code);
  if (what.refuseHtml && IsHtmlContentType(QueryText(request, HTTP_QUERY_CONTENT_TYPE).value_or(L""))) {
    return L"The server sent a web page";
  }
  std::optional<uint64_t> announced;
  if (auto text = QueryText(request, HTTP_QUERY_CONTENT_LENGTH)) {
    announced = ParseLength(*text);
    if (!announced) return L"Bad Content-Length";
    if (*announced > what.maxBytes)
      return L"The file is larger than " + std::to_wstring(what.maxBytes) + L" bytes";
  }
  if (events_.workBegin) events_.workBegin(announced.value_or(0));
  std::vector<uint8_t> buffer(kChunkBytes);
  uint64_t done = 0;
  std::optional<std::wstring> fault;
  for (;;) {
    DWORD got = 0;
    if (!::InternetReadFile(request, buffer.data(), kChunkBytes, &got)) {
      fault = L"The transfer broke off: " + LastErrorText();
      break;
    }
    if (got == 0) break;
    done += got;
    if (done > what.maxBytes || (announced && done > *announced)) {
      fault = L"The server sent more than it announced";
      break;
    }
    if (events_.queryCancel && events_.queryCancel()) {
      CloseArmed(true);
      fault = L"Cancelled";
      break;
    }
    if (!what.sink(std::span<const uint8_t>(buffer.data(), got))) {
      fault = L"The data could not be stored";
      break;
    }
    if (events_.work) events_.work(done);
  }
  if (!fault && announced && done != *announced) {
    fault = L"The transfer ended after " + std::to_wstring(done) + L" of " + std::to_wstring(*announced) +
            L" bytes";
  }
  if (events_.workEnd) events_.workEnd();
  return fault;
}

}  // namespace velm
