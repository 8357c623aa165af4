#include "tests/core/LinkHarness.h"

#include <stdexcept>

namespace velm::test {

namespace {

// A file not yet written reads as no lines, so callers polling early get an empty list instead of
// an error.
std::vector<std::string> FileLines(const std::wstring& path) {
  const auto bytes = ReadFileBytes(path);
  return bytes ? SplitCrLfLines(*bytes) : std::vector<std::string>{};
}

// Everything after the first occurrence of separator (lines without it are kept whole).
std::vector<std::string> AfterFirst(std::vector<std::string> lines, const std::string& separator) {
  // Only the first occurrence is cut, so the same separator later in a message stays in the text.
  for (auto& line : lines)
    if (const size_t at = line.find(separator); at != std::string::npos)
      line = line.substr(at + separator.size());
  return lines;
}

int NextSerial() {
  static int serial = 0;
  return ++serial;
}

}  // namespace

// The predicate is always tried at least once, even with a timeout of 0; false comes only after a
// failed try past the deadline.
bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (!pred()) {
    if (::GetTickCount64() > end) return false;
    ::Sleep(20);
  }
  return true;
}

std::wstring ScratchFolder() {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"velm-link-tests\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

UniqueHandle OpenControlPipe(const std::wstring& name, DWORD timeoutMs) {
  UniqueHandle pipe;
  WaitUntil(
      [&] {
        pipe.reset(
            ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        // A busy pipe gets up to a second to free an instance before the next try.
        if (!pipe && ::GetLastError() == ERROR_PIPE_BUSY) ::WaitNamedPipeW(name.c_str(), 1000);
        return pipe.valid();
      },
      timeoutMs);
  // The WaitUntil result is not used; the handle's validity alone decides.
  if (!pipe) throw std::runtime_error("control pipe did not appear: " + Narrow(name));
  return pipe;
}

std::string ControlCommand(HANDLE control, const std::string& line) {
  const std::string request = line + "\n";
  DWORD count = 0;
  if (!::WriteFile(control, request.data(), static_cast<DWORD>(request.size()), &count, nullptr))
    return "ERR control pipe broken";
  std::string reply;
  char c = 0;
  // The reply is read a byte at a time up to the newline, which is dropped; a failed read or end
  // of pipe before it gives the same error as a failed write.
  while (::ReadFile(control, &c, 1, &count, nullptr) && count == 1) {
    if (c == '\n') return reply;
    reply += c;
  }
  return "ERR control pipe broken";
}

StandIn::StandIn(const std::wstring& extraArgs) {
  const std::wstring tag = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(NextSerial());
  controlPipe_ = L"\\\\.\\pipe\\VelmoraStandInTest-" + tag;
  recordPath_ = ScratchFolder() + L"standin-" + tag + L".txt";
  ::DeleteFileW(recordPath_.c_str());
  process_ = std::make_unique<ChildProcess>(
      BinFolder() + L"VelmoraServiceStandIn.exe",
      L"--console --control \"" + controlPipe_ + L"\" --record \"" + recordPath_ + L"\" " + extraArgs);
  control_ = OpenControlPipe(controlPipe_);
}

std::string StandIn::Command(const std::string& line) { return ControlCommand(control_.get(), line); }

std::vector<std::string> StandIn::Record() const {
  // "YYYY-MM-DD HH:MM:SS.mmm " precedes every line.
  auto lines = FileLines(recordPath_);
  // Lines of 24 characters or fewer become empty rather than being removed, so the line count is
  // kept.
  for (auto& line : lines) line = line.size() > 24 ? line.substr(24) : std::string();
  return lines;
}

std::vector<std::string> StandIn::Received(const std::string& slot) const {
  std::vector<std::string> blocks;
  const std::string prefix = "inst=" + slot + " ";
  for (const auto& line : Record())
    if (line.starts_with(prefix) && line.find(" recv ") != std::string::npos)
      blocks.push_back(line.substr(line.find(" recv ") + 6));
  return blocks;
}

LinkClient::LinkClient(const std::wstring& name, const std::wstring& args) {
  const std::wstring exe = ScratchFolder() + name + L".exe";
  // FALSE lets the copy overwrite an executable left by an earlier run.
  if (!::CopyFileW((BinFolder() + L"velmlinkclient.exe").c_str(), exe.c_str(), FALSE))
    throw std::runtime_error("cannot copy velmlinkclient.exe");
  logPath_ = L"C:\\" + name + L".exe-log.txt";
  eventsPath_ = ScratchFolder() + name + L"-events.txt";
  ::DeleteFileW(logPath_.c_str());
  ::DeleteFileW(eventsPath_.c_str());
  process_ = std::make_unique<ChildProcess>(exe, L"--out \"" + eventsPath_ + L"\" " + args);
}

std::vector<std::string> LinkClient::Log() const { return AfterFirst(FileLines(logPath_), "   "); }

std::vector<std::string> LinkClient::Events() const { return FileLines(eventsPath_); }

// A zero wait only checks state: WAIT_TIMEOUT means the child has not exited.
bool LinkClient::Running() const { return ::WaitForSingleObject(process_->handle(), 0) == WAIT_TIMEOUT; }

size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const auto& line : lines) n += line.find(part) != std::string::npos;
  return n;
}

}  // namespace velm::test
