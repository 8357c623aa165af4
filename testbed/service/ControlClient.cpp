#include "testbed/service/ControlClient.h"

#include <charconv>
#include <stdexcept>

#include "testbed/support/TestSupport.h"

namespace velm::test {
namespace {

// Waits for an overlapped operation on the pipe; false on failure or time-out.
bool Finish(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD timeoutMs, DWORD& count) {
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
  // On time-out the operation is cancelled, and the blocking GetOverlappedResult waits for it to
  // end, so the stack OVERLAPPED and buffer are free when this returns.
  if (::WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe, &overlapped);
    ::GetOverlappedResult(pipe, &overlapped, &count, TRUE);
    return false;
  }
  return ::GetOverlappedResult(pipe, &overlapped, &count, FALSE) != FALSE;
}

std::string BytesWord(std::optional<size_t> bytes) {
  // The word keeps its trailing blank so callers can put the message words right after it; e.g.
  // 4096 gives "bytes=4096 ".
  return bytes ? "bytes=" + std::to_string(*bytes) + " " : std::string();
}

}  // namespace

std::optional<long long> ControlReply::number() const {
  const std::string text = value();
  long long n = 0;
  // from_chars stops at the first non-digit, so "12 extra" gives 12; an empty value or one not
  // starting with a number gives nullopt.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return n;
}

std::string QuoteField(const std::string& field) {
  std::string quoted = "\"";
  for (char c : field) {
    // Only quotes and backslashes are escaped, and blanks survive inside the quotes; e.g. C:\a b
    // becomes "C:\\a b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

StandInControl::StandInControl(const std::wstring& pipeName, DWORD timeoutMs, HANDLE process)
    : ioEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  for (;;) {
    pipe_.reset(::CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe_) return;
    const DWORD error = ::GetLastError();
    if (process && ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
      throw std::runtime_error("the service stand-in ended at once (is its pipe taken?)");
    if (::GetTickCount64() > end) {
      std::string name;
      // Non-ASCII characters become '?' so that the name fits the narrow exception message.
      for (wchar_t c : pipeName) name += c < 0x80 ? static_cast<char>(c) : '?';
      throw std::runtime_error("control pipe did not appear: " + name);
    }
    // Another control client holds the one instance: wait for it to go.
    if (error == ERROR_PIPE_BUSY)
      ::WaitNamedPipeW(pipeName.c_str(), 1000);
    else
      ::Sleep(20);
  }
}

void StandInControl::Send(const std::string& line) {
  const std::string request = line + "\n";
  OVERLAPPED overlapped{};
  overlapped.hEvent = ioEvent_.get();
  ::ResetEvent(ioEvent_.get());
  DWORD count = 0;
  const BOOL started =
      ::WriteFile(pipe_.get(), request.data(), static_cast<DWORD>(request.size()), nullptr, &overlapped);
  if (!Finish(pipe_.get(), overlapped, started, 15000, count) || count != request.size())
    throw std::runtime_error("the service stand-in's control pipe broke");
}

ControlReply StandInControl::Reply(DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  for (;;) {
    // A line buffered by an earlier read is returned before any new read; the newline itself is
    // dropped.
    if (const size_t at = pending_.find('\n'); at != std::string::npos) {
      ControlReply reply{pending_.substr(0, at)};
      pending_.erase(0, at + 1);
      return reply;
    }
    const ULONGLONG now = ::GetTickCount64();
    if (now >= end) return {"ERR no reply in time"};
    char chunk[512];
    OVERLAPPED overlapped{};
    overlapped.hEvent = ioEvent_.get();
    ::ResetEvent(ioEvent_.get());
    DWORD count = 0;
    const BOOL started = ::ReadFile(pipe_.get(), chunk, sizeof chunk, nullptr, &overlapped);
    // Each read waits only for the time left until the deadline, so the whole call stays within
    // timeoutMs.
    if (!Finish(pipe_.get(), overlapped, started, static_cast<DWORD>(end - now), count))
      return {"ERR control pipe broken or no reply in time"};
    pending_.append(chunk, count);
  }
}

ControlReply StandInControl::Command(const std::string& line, DWORD timeoutMs) {
  try {
    Send(line);
  } catch (const std::runtime_error& e) {
    return {std::string("ERR ") + e.what()};
  }
  return Reply(timeoutMs);
}

std::future<TimedReply> StandInControl::ReplyLater(DWORD timeoutMs) {
  // The task uses this, so the StandInControl must outlive the future; the time is taken when the
  // line was read, not when the caller collects it.
  return std::async(std::launch::async, [this, timeoutMs] {
    ControlReply reply = Reply(timeoutMs);
    return TimedReply{std::move(reply), CounterMs()};
  });
}

std::optional<int> StandInControl::WaitClient(int nth, DWORD timeoutMs) {
  // The stand-in's own time-out answers first; ours only covers a stand-in that hangs.
  const ControlReply reply =
      Command("wait-client " + std::to_string(nth) + " " + std::to_string(timeoutMs), timeoutMs + 5000);
  // Any ERR reply, or an OK without a number, yields nullopt.
  const auto instance = reply.number();
  if (!instance) return std::nullopt;
  return static_cast<int>(*instance);
}

ControlReply StandInControl::WaitBlocks(int instance, int count, DWORD timeoutMs) {
  return Command("wait-blocks " + std::to_string(instance) + " " + std::to_string(count) + " " +
                     std::to_string(timeoutMs),
                 timeoutMs + 5000);
}

ControlReply StandInControl::SendMessage(Instance to, const std::vector<std::string>& fields,
                                         std::optional<size_t> bytes) {
  std::string words;
  // Fields are quoted and joined by single blanks; e.g. {"A", "b c"} gives "A" "b c".
  for (const auto& field : fields) words += (words.empty() ? "" : " ") + QuoteField(field);
  return SendWords(to, words, bytes);
}

ControlReply StandInControl::SendWords(Instance to, const std::string& words, std::optional<size_t> bytes) {
  // Instance{0} with 64 bytes and words W gives "send 0 bytes=64 W"; Instance::All() writes "all".
  return Command("send " + to.Word() + " " + BytesWord(bytes) + words);
}

ControlReply StandInControl::SendText(Instance to, const std::string& text, std::optional<size_t> bytes) {
  return Command("send-text " + to.Word() + " " + BytesWord(bytes) + QuoteField(text));
}

ControlReply StandInControl::SendHex(Instance to, const std::string& hex, std::optional<size_t> bytes) {
  return Command("send-hex " + to.Word() + " " + BytesWord(bytes) + hex);
}

ControlReply StandInControl::Break(Instance which, BreakMode mode) {
  return Command("break " + which.Word() + (mode == BreakMode::Close ? " close" : " disconnect"));
}

ControlReply StandInControl::Stall(Instance which) { return Command("stall " + which.Word()); }

ControlReply StandInControl::Resume(Instance which) { return Command("resume " + which.Word()); }

ControlReply StandInControl::Status() { return Command("status"); }

int StandInControl::Clients() {
  const ControlReply reply = Status();
  const size_t at = reply.line.find("clients=");
  // A failed status gives -1 even if its text contains "clients="; when no digits follow, n stays
  // -1.
  if (!reply || at == std::string::npos) return -1;
  int n = -1;
  std::from_chars(reply.line.data() + at + 8, reply.line.data() + reply.line.size(), n);
  return n;
}

std::vector<ReceivedBlock> ReceivedBlocks(const std::vector<std::string>& recordLines, int instance) {
  // "inst=0 conn=1 recv bytes=4096 tail=zero text="ALLOW_IT"[ hex=...]"
  std::vector<ReceivedBlock> blocks;
  // The trailing blank keeps instance 1 from matching lines of instance 10.
  const std::string prefix = "inst=" + std::to_string(instance) + " ";
  for (const auto& line : recordLines) {
    const size_t recv = line.find(" recv bytes=");
    if (!line.starts_with(prefix) || recv == std::string::npos) continue;
    ReceivedBlock block;
    // 12 is the length of " recv bytes=", so parsing starts at the first digit.
    std::from_chars(line.data() + recv + 12, line.data() + line.size(), block.bytes);
    if (const size_t tail = line.find(" tail=", recv); tail != std::string::npos)
      block.tail = line.substr(tail + 6, line.find(' ', tail + 6) - tail - 6);
    if (const size_t text = line.find(" text=\"", recv); text != std::string::npos) {
      const size_t hex = line.find("\" hex=", text);
      // The text ends at the quote before " hex=" when a hex dump follows, else at the last quote
      // on the line; an empty text leaves block.text empty.
      const size_t end = hex != std::string::npos ? hex : line.rfind('"');
      if (end > text + 7) block.text = line.substr(text + 7, end - text - 7);
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace velm::test
