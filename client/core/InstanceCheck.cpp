#include "client/core/InstanceCheck.h"

#include <string>
#include <string_view>

#include "shared/AsciiCase.h"
#include "shared/ModulePath.h"
#include "shared/WinHandle.h"

namespace velm {
namespace {

constexpr wchar_t kFormClass[] = L"VelmForm";

std::wstring_view FileNameOf(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// The file name of the program the process runs, or empty.
std::wstring ImageFileName(DWORD pid) {
  const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(path.size());
    if (::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
      path.resize(size);
      return std::wstring(FileNameOf(path));
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// The window belongs to a program of our file name and answers the query
// with its own process id within `timeoutMs` (a client still starting
// handles its messages only once its message loop runs).
bool Answers(HWND window, std::wstring_view ownName, UINT timeoutMs) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == 0 || pid == ::GetCurrentProcessId()) return false;
  if (AsciiLower(ImageFileName(pid)) != AsciiLower(ownName)) return false;
  DWORD_PTR answer = 0;
  return ::SendMessageTimeoutW(window, InstanceQueryMessage(), 0, 0, SMTO_BLOCK | SMTO_ERRORONEXIT,
                               timeoutMs, &answer) &&
         answer == pid;
}

}  // namespace

UINT InstanceQueryMessage() {
  static const UINT message = ::RegisterWindowMessageW(kInstanceQueryName);
  return message;
}

DWORD AnsweringClient(std::chrono::milliseconds deadline) {
  const std::wstring own = RunningProgramPath();
  const std::wstring_view ownName = FileNameOf(own);
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(deadline.count());
  // However many look-alike windows there are, the whole search ends at the
  // deadline: each window gets only the time that is left.
  const auto left = [end]() -> UINT {
    const ULONGLONG now = ::GetTickCount64();
    return now >= end ? 0 : static_cast<UINT>(end - now);
  };
  for (;;) {
    HWND window = nullptr;
    while ((window = ::FindWindowExW(nullptr, window, kFormClass, kMainFormCaption)) != nullptr) {
      if (left() == 0) return 0;
      if (Answers(window, ownName, left())) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        return pid;
      }
    }
    if (left() == 0) return 0;
    ::Sleep(100);
  }
}

}  // namespace velm
