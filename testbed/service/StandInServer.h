#pragma once
// The protection service's side of the pipe, for tests: several instances,
// scripted messages, a record of every block received, broken pipes on demand.
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/PipeCommunicationConsts.h"
#include "shared/WinHandle.h"

namespace velm::standin {

struct Options {
  std::wstring pipeName = kPipeName;
  int instances = 4;
  std::wstring recordPath;
  bool recordHex = false;
};

// A UTF-8 text (a command line) as UTF-16.
std::u16string FromUtf8(std::string_view text);

// Timestamped lines appended to a file that others may read at any moment.
class TRecordFile {
 public:
  explicit TRecordFile(const std::wstring& path);
  void Line(const std::string& text);

 private:
  std::mutex lock_;
  UniqueHandle file_;
};

class TStandInServer {
 public:
  explicit TStandInServer(Options options);
  ~TStandInServer();
  TStandInServer(const TStandInServer&) = delete;
  TStandInServer& operator=(const TStandInServer&) = delete;

  // Creates the first instance (failing if another server owns the name) and
  // starts every instance's thread.
  bool Start(std::string& error);
  // Disconnects every client, as a stopping service does, and ends the threads.
  void Stop();

  // Runs one command line; the reply starts with "OK" or "ERR".
  std::string Execute(std::u16string_view line);

  // Signalled by "quit" (and by whoever wants the program to end).
  HANDLE QuitEvent() const { return quit_.get(); }
  TRecordFile& Record() { return record_; }

 private:
  enum class BreakMode { Close, Disconnect };
  enum class ReadEnd { ClientGone, Break, Quit };
  struct Slot;

  UniqueHandle CreateInstance(bool first, DWORD& error) const;
  void RunSlot(Slot& slot, UniqueHandle pipe);
  bool AwaitClient(Slot& slot, HANDLE pipe, HANDLE ioEvent);
  ReadEnd ReadBlocks(Slot& slot, HANDLE pipe, HANDLE ioEvent, BreakMode& mode, DWORD& error);
  void RecordBlock(const Slot& slot, std::span<const std::byte> data, const char* what);

  std::string Status();
  std::string WaitClient(std::span<const std::u16string> args);
  std::string WaitBlocks(std::span<const std::u16string> args);
  std::string Send(std::string_view verb, std::span<const std::u16string> args);
  std::string Break(std::span<const std::u16string> args);
  std::string Stall(std::span<const std::u16string> args, bool stall);
  std::vector<Slot*> SelectSlots(std::u16string_view selector);
  std::string WriteTo(Slot& slot, std::span<const std::byte> payload);

  Options options_;
  TRecordFile record_;
  UniqueHandle quit_;
  std::vector<std::unique_ptr<Slot>> slots_;

  std::mutex mutex_;  // guards what the slots share with the commands
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<int> connectionSlots_;  // instance of the n-th client since start
};

}  // namespace velm::standin
