#pragma once
// The test side of the stand-in's control pipe: typed commands (wait for a
// client, send a message, break, stall), each answered by one reply line, and
// replies read apart from their commands so that a benchmark can time them.
#include <windows.h>

#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shared/WinHandle.h"

namespace velm::test {

// One reply line of the control channel: "OK [value]" or "ERR reason".
struct ControlReply {
  std::string line;

  bool ok() const { return line == "OK" || line.starts_with("OK "); }
  explicit operator bool() const { return ok(); }
  // What follows "OK " ("" for a bare OK or an error).
  std::string value() const { return ok() && line.size() > 3 ? line.substr(3) : std::string(); }
  // value() as a number, when it is one.
  std::optional<long long> number() const;
};
inline std::ostream& operator<<(std::ostream& out, const ControlReply& reply) { return out << reply.line; }

// A reply line and when it was read (milliseconds on the performance counter).
struct TimedReply {
  ControlReply reply;
  double atMs;
};

// An instance of the service pipe, or every instance with a client.
struct Instance {
  int number;
  static Instance All() { return Instance{-1}; }
  std::string Word() const { return number < 0 ? "all" : std::to_string(number); }
};

enum class BreakMode { Close, Disconnect };

// A block the stand-in received from a client, as its record shows it.
struct ReceivedBlock {
  size_t bytes = 0;
  std::string tail;  // "zero", "data" or "none"
  std::string text;  // up to the first zero unit, escaped as the record writes it
};

// Quotes a field for a command line: blanks, quotes and backslashes survive.
std::string QuoteField(const std::string& field);

class StandInControl {
 public:
  // Opens the stand-in's control pipe, waiting for it up to timeoutMs; when
  // `process` is given, fails at once should that process end meanwhile.
  explicit StandInControl(const std::wstring& pipeName, DWORD timeoutMs = 15000, HANDLE process = nullptr);
  StandInControl(const StandInControl&) = delete;
  StandInControl& operator=(const StandInControl&) = delete;

  // Waits for the nth client since the stand-in's start; the instance it
  // connected to, or nullopt when none came in time.
  std::optional<int> WaitClient(int nth = 1, DWORD timeoutMs = 15000);
  // Waits until the instance's current client has sent `count` blocks.
  ControlReply WaitBlocks(int instance, int count, DWORD timeoutMs = 10000);
  // A service message of these fields, padded to `bytes` (default: one block).
  ControlReply SendMessage(Instance to, const std::vector<std::string>& fields, std::optional<size_t> bytes = {});
  // The same, with the fields already written as command words
  // ("TRANSFER_ALERT 64 \"C:\\\\a b.exe\"").
  ControlReply SendWords(Instance to, const std::string& words, std::optional<size_t> bytes = {});
  // A message written as is (malformed fields) or as raw bytes.
  ControlReply SendText(Instance to, const std::string& text, std::optional<size_t> bytes = {});
  ControlReply SendHex(Instance to, const std::string& hex, std::optional<size_t> bytes = {});
  ControlReply Break(Instance which, BreakMode mode);
  ControlReply Stall(Instance which);
  ControlReply Resume(Instance which);
  // Clients connected since the start; -1 when the status cannot be read.
  int Clients();
  ControlReply Status();

  // Any command line and its reply (for generated or hostile commands).
  ControlReply Command(const std::string& line, DWORD timeoutMs = 15000);
  // Writes one command line; its reply comes with the next Reply().
  void Send(const std::string& line);
  // The next reply line; "ERR ..." when none came in time or the pipe broke.
  ControlReply Reply(DWORD timeoutMs = 15000);
  // The next reply, read on a thread of its own so that its arrival is timed
  // while the caller is busy elsewhere. No other call until it has been taken.
  std::future<TimedReply> ReplyLater(DWORD timeoutMs = 15000);

 protected:
  // Closes the pipe (the stand-in then waits for another control client).
  void CloseControl() { pipe_.reset(); }
  bool ControlOpen() const { return pipe_.valid(); }

 private:
  UniqueHandle pipe_;
  UniqueHandle ioEvent_;
  std::string pending_;
};

// The blocks of one instance, from the record's lines (without their timestamps).
std::vector<ReceivedBlock> ReceivedBlocks(const std::vector<std::string>& recordLines, int instance);

}  // namespace velm::test
