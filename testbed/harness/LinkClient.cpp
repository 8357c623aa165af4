/*
 * Runs a copy of velmlinkclient under a name the test chooses and reads back its two output files.
 * The constructor copies the executable, deletes the log and events files an earlier run left, and
 * starts the copy with --out naming the events file. Log and Events reread those files on every
 * call, and Running polls the process handle without waiting.
 */
#include "testbed/harness/LinkClient.h"

#include <stdexcept>

namespace velm::test {

namespace {

std::vector<std::string> FileLines(const std::wstring& path) {
  const auto bytes = ReadFileBytes(path);
  // An empty result from ReadFileBytes gives an empty list instead of an error.
  return bytes ? SplitCrLfLines(*bytes) : std::vector<std::string>{};
}

// Everything after the first occurrence of separator (lines without it are kept whole).
std::vector<std::string> AfterFirst(std::vector<std::string> lines, const std::string& separator) {
  for (auto& line : lines)
    if (const size_t at = line.find(separator); at != std::string::npos)
      line = line.substr(at + separator.size());
  return lines;
}

}  // namespace

LinkClient::LinkClient(const std::wstring& name, const std::wstring& args) {
  const std::wstring exe = ScratchFolder() + name + L".exe";
  if (!::CopyFileW((BinFolder() + L"velmlinkclient.exe").c_str(), exe.c_str(), FALSE))
    throw std::runtime_error("cannot copy velmlinkclient.exe");
  logPath_ = L"C:\\" + name + L".exe-log.txt";
  eventsPath_ = ScratchFolder() + name + L"-events.txt";
  ::DeleteFileW(logPath_.c_str());
  ::DeleteFileW(eventsPath_.c_str());
  // The events path is quoted so that a path with spaces stays one argument, and the caller's args
  // follow it.
  process_ = std::make_unique<ChildProcess>(exe, L"--out \"" + eventsPath_ + L"\" " + args);
}

// Lines are cut after the first three-space run, which removes the timestamp.
std::vector<std::string> LinkClient::Log() const { return AfterFirst(FileLines(logPath_), "   "); }

std::vector<std::string> LinkClient::Events() const { return FileLines(eventsPath_); }

bool LinkClient::Running() const { return ::WaitForSingleObject(process_->handle(), 0) == WAIT_TIMEOUT; }

}  // namespace velm::test
