/*
 * Win32 helpers shared by the test programs. ChildProcess starts a program and owns its process
 * handle and, when asked, the read end of a pipe that serves as the child's standard output.
 * RunHelper starts one from the test program's own folder, reads its output to the end and only
 * then waits for the exit code. The remaining functions stand alone: paths, a performance-counter
 * clock, polling, the DebugMode key, whole-file input and output, and UTF-8/UTF-16 conversion.
 */
#include "testbed/support/TestSupport.h"

#include <stdexcept>

#include "shared/Logger.h"
#include "shared/ModulePath.h"

namespace velm::test {

std::wstring BinFolder() {
  const std::wstring path = RunningProgramPath();
  // The trailing backslash is kept; a path with no backslash gives npos + 1, which is 0, and so an
  // empty string.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring ScratchFolder() {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"velm-link-tests\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

double CounterMs() {
  // The frequency is read once; at 10,000,000 ticks per second, ticksPerMs is 10,000.
  static const double ticksPerMs = [] {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / ticksPerMs;
}

bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (!pred()) {
    // pred is checked before the deadline, so with timeoutMs 0 it still runs once.
    if (::GetTickCount64() > end) return false;
    ::Sleep(20);
  }
  return true;
}

size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const auto& line : lines) n += line.find(part) != std::string::npos;
  return n;
}

ChildProcess::ChildProcess(const std::wstring& exe, const std::wstring& args, bool captureStdout) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  UniqueHandle stdoutWrite;
  if (captureStdout) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, &sa, 0)) throw std::runtime_error("CreatePipe failed");
    stdoutRead_.reset(r);
    stdoutWrite.reset(w);
    ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = w;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  }
  // The executable is quoted as the first word of the command line; the buffer is mutable because
  // CreateProcessW may write into it.
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  PROCESS_INFORMATION pi{};
  // Handles are inherited only when capturing, which is how the pipe's write end reaches the
  // child.
  if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, captureStdout, 0, nullptr, nullptr, &si,
                        &pi))
    throw std::runtime_error("CreateProcessW failed for " + Narrow(exe) + ": error " +
                             std::to_string(::GetLastError()));
  process_.reset(pi.hProcess);
  ::CloseHandle(pi.hThread);
  pid_ = pi.dwProcessId;
}

ChildProcess::~ChildProcess() {
  // A zero-time wait that times out means the process still runs; a process that has ended is left
  // alone.
  if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) Terminate();
}

void ChildProcess::Terminate() {
  if (!process_) return;
  ::TerminateProcess(process_.get(), 99);
  ::WaitForSingleObject(process_.get(), 10000);
}

std::optional<DWORD> ChildProcess::Wait(DWORD milliseconds) {
  if (::WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process_.get(), &code);
  return code;
}

std::string ChildProcess::Output() {
  std::string out;
  if (!stdoutRead_) return out;
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(stdoutRead_.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

std::string RunHelper(const std::wstring& exeName, const std::wstring& args, DWORD* exitCode) {
  ChildProcess child(BinFolder() + exeName, args, true);
  std::string out = child.Output();  // drains the pipe until the child ends
  const auto code = child.Wait();
  // A helper that is still running after its output ended throws instead of returning.
  if (!code) throw std::runtime_error("helper did not end: " + Narrow(exeName));
  if (exitCode) *exitCode = *code;
  return out;
}

void SetDebugMode(bool on) {
  // The key is created without values and closed at once; on false, a failed delete, for example
  // of an absent key, is ignored.
  if (on) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDebugModeKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot create the DebugMode key");
    ::RegCloseKey(key);
  } else {
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kDebugModeKeyPath);
  }
}

std::optional<std::string> ReadFileBytes(const std::wstring& path) {
  // Sharing read, write and delete lets a file that another process still has open be read; only a
  // failed open gives nullopt, and a read error midway returns the bytes read so far.
  UniqueHandle f(::CreateFileW(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return std::nullopt;
  std::string out;
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(f.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

bool WriteFileBytes(const std::wstring& path, std::string_view bytes) {
  // With no sharing and CREATE_ALWAYS, an existing file is truncated; a failed open or a short
  // write returns false.
  UniqueHandle f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return f && ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

bool FileExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // For a CR LF b the lines are a and b; for a CR LF only a; an empty text gives none, and a lone
  // LF stays inside its line.
  for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
    lines.push_back(text.substr(start, pos - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::wstring Widen(const std::string& s) {
  // Empty input returns early; the first call sizes the output and the second fills it.
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& s) {
  // Same two-pass conversion as Widen.
  if (s.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Joined(const std::vector<std::wstring>& lines) {
  std::string out;
  // Each line gets a newline and two spaces, so {a, b} becomes a newline, two spaces, a, a
  // newline, two spaces, b, starting below the check's own message.
  for (const auto& line : lines) out += "\n  " + Narrow(line);
  return out;
}

}  // namespace velm::test
