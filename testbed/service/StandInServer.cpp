/*
 * Serves the service's named pipe with several instances for tests, answers text commands, and
 * records every block sent or received. Start makes instance 0 on the calling thread, so a name
 * already held fails there, then starts one thread per slot that loops on RunSlot: wait for a
 * client, read blocks, disconnect, make a fresh instance. Commands arrive through Execute on other
 * threads and reach the slots only through state under mutex_, the changed_ condition variable,
 * each slot's wake event, and writable under writeLock. quit_ ends every wait, and Stop joins the
 * slot threads.
 */
#include "shared/Utf16Text.h"
#include "testbed/service/StandInServer.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <span>
#include <thread>

#include "testbed/service/StandInCommands.h"

namespace velm::standin {

namespace {

// Passed as both the out and in buffer size of every instance.
constexpr DWORD kPipeBufferBytes = 64 * 1024;
// Used by wait-client and wait-blocks when no timeout is given, and always by break and by each
// write in WriteTo.
constexpr uint64_t kDefaultTimeoutMs = 10000;

std::string Narrow(std::wstring_view text) { return EscapeText(AsUtf16(text)); }

// Open to every local user, as the real service's pipe must be.
struct OpenSecurity {
  OpenSecurity() {
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    // attributes points into this same object's descriptor, so an OpenSecurity must stay in place
    // until CreateNamedPipeW has returned.
    attributes.lpSecurityDescriptor = &descriptor;
  }
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// A missing argument gives the fallback, while a present one that is not plain digits gives
// nullopt so the caller replies with its usage; for example, args {"2"} at index 1 with fallback
// 10000 gives 10000.
std::optional<uint64_t> OptionalArg(std::span<const std::u16string> args, size_t index, uint64_t fallback) {
  return index < args.size() ? ParseCount(args[index]) : std::optional<uint64_t>(fallback);
}

}  // namespace

// Converts in two passes: the first call only measures, the second fills. Empty input returns
// before either call.
std::u16string FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return AsUtf16(wide);
}

// One pipe instance and the thread that serves it; slots live behind unique_ptr, so the Slot* held
// by threads and commands stays valid.
struct TStandInServer::Slot {
  int index = 0;
  std::thread thread;
  // Auto-reset; Stall and Break set it to pull ReadBlocks out of its wait so it rechecks stalled
  // and breakRequest.
  UniqueHandle wake{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};  // a break or stall is asked for
  // Guarded by the server's mutex_.
  bool connected = false;
  // Its 1-based position in connectionSlots_.
  int connection = 0;  // number of its current or last client since start
  // Counts completed reads of the current or last connection; AwaitClient sets it back to 0.
  uint64_t blocks = 0;
  std::optional<BreakMode> breakRequest;
  // Not cleared on disconnect, so a stall carries over to later clients of this slot until resume.
  bool stalled = false;  // reads nothing until resumed (a service that stops reading)
  // Guarded by writeLock; cleared before the handle is closed.
  std::mutex writeLock;
  // WriteTo holds writeLock for its whole write, up to the 10 s wait, so RunSlot's clearing waits
  // for a write in flight.
  HANDLE writable = nullptr;
};

// Appends to an existing file or creates one; the share flags let others read, write or delete it
// meanwhile. An empty path leaves file_ empty, and Line then writes nothing.
TRecordFile::TRecordFile(const std::wstring& path) {
  if (!path.empty())
    file_.reset(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

void TRecordFile::Line(const std::string& text) {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  char stamp[32];
  // "YYYY-MM-DD hh:mm:ss.mmm " is 24 characters, well within the 32-byte stamp.
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  const std::string line = stamp + text + "\r\n";
  // The lock is taken only for the write, so whole lines from different threads never interleave.
  std::lock_guard guard(lock_);
  DWORD written = 0;
  if (file_) ::WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// record_ is built from options_.recordPath, which relies on options_ being declared before
// record_. quit_ is manual-reset, so once set it stays signalled for every thread that waits on
// it.
TStandInServer::TStandInServer(Options options)
    : options_(std::move(options)),
      record_(options_.recordPath),
      quit_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// Stop returns at once when it has run already.
TStandInServer::~TStandInServer() { Stop(); }

// Every instance is overlapped, so connects and reads can wait on quit_ and be cancelled. With
// first set, creation fails while another server owns the name; error is written only on failure.
UniqueHandle TStandInServer::CreateInstance(bool first, DWORD& error) const {
  OpenSecurity security;
  const DWORD openMode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  UniqueHandle pipe(::CreateNamedPipeW(
      options_.pipeName.c_str(), openMode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
      static_cast<DWORD>(options_.instances), kPipeBufferBytes, kPipeBufferBytes, 0, &security.attributes));
  if (!pipe) error = ::GetLastError();
  return pipe;
}

// A failure returns before any slot exists, so Serve's --wait-pipe loop may call Start again.
bool TStandInServer::Start(std::string& error) {
  DWORD code = 0;
  UniqueHandle first = CreateInstance(true, code);
  if (!first) {
    error = "cannot create pipe \"" + Narrow(options_.pipeName) + "\": error " + std::to_string(code);
    return false;
  }
  record_.Line("started pipe=\"" + Narrow(options_.pipeName) +
               "\" instances=" + std::to_string(options_.instances));
  // All slots are made before any thread starts, so slots_ no longer changes once threads or
  // commands read it.
  for (int i = 0; i < options_.instances; ++i) {
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->index = i;
  }
  for (auto& slot : slots_) {
    // Slot 0 takes the instance already made; the others make their own in RunSlot.
    UniqueHandle pipe = slot->index == 0 ? std::move(first) : UniqueHandle();
    slot->thread =
        std::thread([this, s = slot.get(), p = std::move(pipe)]() mutable { RunSlot(*s, std::move(p)); });
  }
  return true;
}

// The stopping_ flag under the lock makes a second call a no-op. The notify wakes WaitClient,
// WaitBlocks and Break, whose predicates test stopping_, and quit_ ends each slot's waits before
// the joins.
void TStandInServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  changed_.notify_all();
  ::SetEvent(quit_.get());
  for (auto& slot : slots_)
    if (slot->thread.joinable()) slot->thread.join();
  record_.Line("stopped");
}

// Each pass serves one client on a fresh instance handle. A failed create is retried each second
// until quit, and only ReadEnd::Quit or quit seen while connecting ends the thread.
void TStandInServer::RunSlot(Slot& slot, UniqueHandle pipe) {
  UniqueHandle ioEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const std::string name = "inst=" + std::to_string(slot.index);
  for (;;) {
    if (!pipe) {
      DWORD error = 0;
      pipe = CreateInstance(false, error);
      if (!pipe) {
        record_.Line(name + " create-failed error=" + std::to_string(error));
        if (::WaitForSingleObject(quit_.get(), 1000) == WAIT_OBJECT_0) return;
        continue;
      }
    }
    // Without quit, a connect that failed just drops this handle and makes a new one.
    if (!AwaitClient(slot, pipe.get(), ioEvent.get())) {
      if (::WaitForSingleObject(quit_.get(), 0) == WAIT_OBJECT_0) return;
      pipe.reset();
      continue;
    }
    // Stays Disconnect unless ReadBlocks ends on a break request.
    BreakMode mode = BreakMode::Disconnect;
    DWORD error = 0;
    const ReadEnd end = ReadBlocks(slot, pipe.get(), ioEvent.get(), mode, error);
    {
      // Cleared before DisconnectNamedPipe and the close, so a later send replies "has no client".
      std::lock_guard writeGuard(slot.writeLock);
      slot.writable = nullptr;
    }
    // A stopping service disconnects its clients before it closes the pipe.
    if (end != ReadEnd::Break || mode == BreakMode::Disconnect) ::DisconnectNamedPipe(pipe.get());
    pipe.reset();
    std::string what = "stopped";
    if (end == ReadEnd::ClientGone) what = "client-gone error=" + std::to_string(error);
    if (end == ReadEnd::Break)
      what = mode == BreakMode::Close ? "broken mode=close" : "broken mode=disconnect";
    {
      std::lock_guard lock(mutex_);
      slot.connected = false;
      // Reset so a request made for this client cannot break the next one.
      slot.breakRequest.reset();
      record_.Line(name + " conn=" + std::to_string(slot.connection) + " " + what);
    }
    changed_.notify_all();
    if (end == ReadEnd::Quit) return;
  }
}

bool TStandInServer::AwaitClient(Slot& slot, HANDLE pipe, HANDLE ioEvent) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = ioEvent;
  ::ResetEvent(ioEvent);
  bool connected = ::ConnectNamedPipe(pipe, &overlapped) != FALSE;
  const DWORD error = connected ? ERROR_SUCCESS : ::GetLastError();
  DWORD count = 0;
  // The client connected between CreateNamedPipeW and this call; the event is never set for it.
  if (error == ERROR_PIPE_CONNECTED) {
    connected = true;
  } else if (error == ERROR_IO_PENDING) {
    const HANDLE waits[] = {ioEvent, quit_.get()};
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
      connected = ::GetOverlappedResult(pipe, &overlapped, &count, FALSE) != FALSE;
    } else {
      ::CancelIoEx(pipe, &overlapped);
      ::GetOverlappedResult(pipe, &overlapped, &count, TRUE);
      return false;
    }
  }
  if (!connected) return false;
  {
    std::lock_guard writeGuard(slot.writeLock);
    // Set before connected is published, so a send issued after wait-client returns finds the
    // handle.
    slot.writable = pipe;
  }
  {
    std::lock_guard lock(mutex_);
    connectionSlots_.push_back(slot.index);
    // If slot 2 takes the first client and slot 0 the second, connectionSlots_ is {2, 0}, their
    // connections are 1 and 2, and "wait-client 2" replies "OK 0".
    slot.connection = static_cast<int>(connectionSlots_.size());
    slot.connected = true;
    slot.blocks = 0;
    record_.Line("inst=" + std::to_string(slot.index) + " conn=" + std::to_string(slot.connection) +
                 " connected");
  }
  changed_.notify_all();
  return true;
}

// Each round checks break and stall first, then starts one read of up to kPipeBlockSize bytes and
// waits on the read, the wake event or quit.
TStandInServer::ReadEnd TStandInServer::ReadBlocks(Slot& slot, HANDLE pipe, HANDLE ioEvent, BreakMode& mode,
                                                   DWORD& error) {
  std::array<std::byte, kPipeBlockSize> buffer{};
  const HANDLE waits[] = {ioEvent, slot.wake.get(), quit_.get()};
  for (;;) {
    // A stalled instance starts no read until it is resumed or broken.
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (slot.breakRequest) {
          mode = *slot.breakRequest;
          return ReadEnd::Break;
        }
        if (!slot.stalled) break;
      }
      // waits + 1 is {wake, quit}, so index 1 here means quit.
      if (::WaitForMultipleObjects(2, waits + 1, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) return ReadEnd::Quit;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = ioEvent;
    // An overlapped read that completes at once still signals ioEvent, so the wait below sees it
    // either way.
    if (!::ReadFile(pipe, buffer.data(), kPipeBlockSize, nullptr, &overlapped)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_IO_PENDING && code != ERROR_MORE_DATA) {
        error = code;
        return ReadEnd::ClientGone;
      }
    }
    bool stallNow = false;
    for (;;) {
      // Index 0 is the read, 1 wake, 2 quit.
      const DWORD signalled = ::WaitForMultipleObjects(3, waits, FALSE, INFINITE);
      if (signalled == WAIT_OBJECT_0) break;
      if (signalled == WAIT_OBJECT_0 + 1) {
        std::lock_guard lock(mutex_);
        stallNow = slot.stalled && !slot.breakRequest;
        if (!slot.breakRequest && !stallNow) continue;  // a request for a client already gone
        if (slot.breakRequest) mode = *slot.breakRequest;
      }
      DWORD count = 0;
      ::CancelIoEx(pipe, &overlapped);
      // A read that completed before the cancel still has its data recorded, and waiting here
      // keeps buffer and overlapped unused once this returns.
      if (::GetOverlappedResult(pipe, &overlapped, &count, TRUE))
        RecordBlock(slot, std::span(buffer).first(count), "recv");
      // Back to the outer loop, which waits for resume or break before reading again.
      if (stallNow) break;
      return signalled == WAIT_OBJECT_0 + 1 ? ReadEnd::Break : ReadEnd::Quit;
    }
    if (stallNow) {
      record_.Line("inst=" + std::to_string(slot.index) + " stalled");
      continue;
    }
    DWORD count = 0;
    // ERROR_MORE_DATA means a message longer than the buffer; its first kPipeBlockSize bytes count
    // as one block, and the rest arrives as the next.
    if (!::GetOverlappedResult(pipe, &overlapped, &count, FALSE) && ::GetLastError() != ERROR_MORE_DATA) {
      error = ::GetLastError();
      return ReadEnd::ClientGone;
    }
    RecordBlock(slot, std::span(buffer).first(count), "recv");
    {
      std::lock_guard lock(mutex_);
      // What wait-blocks waits for.
      ++slot.blocks;
    }
    changed_.notify_all();
  }
}

// Only the connection number is read under mutex_; the file write happens outside it.
void TStandInServer::RecordBlock(const Slot& slot, std::span<const std::byte> data, const char* what) {
  std::string line = "inst=" + std::to_string(slot.index);
  {
    std::lock_guard lock(mutex_);
    line += " conn=" + std::to_string(slot.connection);
  }
  line += std::string(" ") + what + " " + DescribeBlock(data);
  if (options_.recordHex) line += " hex=" + HexString(data);
  record_.Line(line);
}

// Runs on the caller's thread, so wait-client, wait-blocks, sleep and break block that caller.
// Blank and comment lines reply OK without a record line.
std::string TStandInServer::Execute(std::u16string_view line) {
  std::string error;
  const auto command = ParseCommand(line, error);
  if (!command) return "ERR " + error;
  if (command->verb.empty()) return "OK";
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return "ERR stopping";
  }
  const std::string& verb = command->verb;
  const std::span<const std::u16string> args = command->args;
  std::string reply;
  if (verb == "status") {
    reply = Status();
  } else if (verb == "wait-client") {
    reply = WaitClient(args);
  } else if (verb == "wait-blocks") {
    reply = WaitBlocks(args);
  } else if (verb == "send" || verb == "send-text" || verb == "send-hex") {
    reply = Send(verb, args);
  } else if (verb == "break") {
    reply = Break(args);
  } else if (verb == "stall" || verb == "resume") {
    reply = Stall(args, verb == "stall");
  } else if (verb == "sleep" && args.size() == 1 && ParseCount(args[0])) {
    ::WaitForSingleObject(quit_.get(), static_cast<DWORD>(*ParseCount(args[0])));
    reply = "OK";
  } else if (verb == "quit") {
    ::SetEvent(quit_.get());
    reply = "OK";
  } else {
    reply = "ERR unknown command: " + verb;
  }
  std::string shown = EscapeText(line);
  if (shown.size() > 200) shown = shown.substr(0, 200) + "...";
  record_.Line("command \"" + shown + "\" -> " + reply);
  return reply;
}

// clients counts every connection since start, not the current ones; for example "OK clients=3
// 0=connected/conn=3/blocks=2 1=listening".
std::string TStandInServer::Status() {
  std::lock_guard lock(mutex_);
  std::string reply = "OK clients=" + std::to_string(connectionSlots_.size());
  for (const auto& slot : slots_) {
    reply += ' ';
    reply += std::to_string(slot->index);
    if (slot->connected) {
      reply += "=connected/conn=";
      reply += std::to_string(slot->connection);
      reply += "/blocks=";
      reply += std::to_string(slot->blocks);
    } else {
      reply += "=listening";
    }
  }
  return reply;
}

// Waits until at least N clients have connected since start and replies with the slot of the N-th,
// even if that client is gone by now.
std::string TStandInServer::WaitClient(std::span<const std::u16string> args) {
  const auto nth = OptionalArg(args, 0, 1), timeout = OptionalArg(args, 1, kDefaultTimeoutMs);
  if (!nth || *nth == 0 || !timeout) return "ERR expected wait-client [N] [TIMEOUT_MS]";
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(*timeout),
                    [&] { return stopping_ || connectionSlots_.size() >= *nth; });
  if (connectionSlots_.size() < *nth) return "ERR timeout clients=" + std::to_string(connectionSlots_.size());
  return "OK " + std::to_string(connectionSlots_[*nth - 1]);
}

// Counts only blocks of the slot's current or last connection; COUNT 0 is satisfied at once.
std::string TStandInServer::WaitBlocks(std::span<const std::u16string> args) {
  const auto index = args.empty() ? std::nullopt : ParseCount(args[0]);
  const auto count = args.size() < 2 ? std::nullopt : ParseCount(args[1]);
  const auto timeout = OptionalArg(args, 2, kDefaultTimeoutMs);
  if (!index || *index >= slots_.size() || !count || !timeout)
    return "ERR expected wait-blocks INSTANCE COUNT [TIMEOUT_MS]";
  Slot& slot = *slots_[*index];
  const uint64_t wanted = *count;
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(*timeout),
                    [&] { return stopping_ || slot.blocks >= wanted; });
  if (slot.blocks < wanted) return "ERR timeout blocks=" + std::to_string(slot.blocks);
  return "OK " + std::to_string(slot.blocks);
}

// "all" picks the slots connected at this moment; a number picks that slot whether connected or
// not, leaving WriteTo and Break to report no client. Anything else gives an empty list.
std::vector<TStandInServer::Slot*> TStandInServer::SelectSlots(std::u16string_view selector) {
  std::vector<Slot*> selected;
  if (selector == u"all") {
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_)
      if (slot->connected) selected.push_back(slot.get());
  } else if (const auto index = ParseCount(selector); index && *index < slots_.size()) {
    selected.push_back(slots_[*index].get());
  }
  return selected;
}

// Writes to the slots in order and stops at the first ERR; otherwise the reply is that of the last
// slot.
std::string TStandInServer::Send(std::string_view verb, std::span<const std::u16string> args) {
  std::string error;
  const auto request = ParseSend(verb, args, error);
  if (!request) return "ERR " + error;
  const auto slots = SelectSlots(request->slot);
  if (slots.empty()) return "ERR no such connected instance";
  std::string reply;
  for (Slot* slot : slots) {
    reply = WriteTo(*slot, request->payload);
    if (reply.starts_with("ERR")) break;
  }
  return reply;
}

// Each write uses its own event and waits up to 10 s, after which it cancels and waits for the
// cancel to finish. Only a completed write is recorded, and its reply gives the bytes written.
std::string TStandInServer::WriteTo(Slot& slot, std::span<const std::byte> payload) {
  std::lock_guard writeGuard(slot.writeLock);
  if (!slot.writable) return "ERR instance " + std::to_string(slot.index) + " has no client";
  UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = done.get();
  if (!::WriteFile(slot.writable, payload.data(), static_cast<DWORD>(payload.size()), nullptr, &overlapped) &&
      ::GetLastError() != ERROR_IO_PENDING)
    return "ERR write failed error=" + std::to_string(::GetLastError());
  DWORD count = 0;
  if (::WaitForSingleObject(done.get(), static_cast<DWORD>(kDefaultTimeoutMs)) != WAIT_OBJECT_0) {
    ::CancelIoEx(slot.writable, &overlapped);
    ::GetOverlappedResult(slot.writable, &overlapped, &count, TRUE);
    return "ERR write timed out";
  }
  if (!::GetOverlappedResult(slot.writable, &overlapped, &count, FALSE))
    return "ERR write failed error=" + std::to_string(::GetLastError());
  RecordBlock(slot, payload, "sent");
  return "OK " + std::to_string(count);
}

// The flag is set before the wake event, so ReadBlocks sees the new value when it wakes.
std::string TStandInServer::Stall(std::span<const std::u16string> args, bool stall) {
  if (args.size() != 1) return stall ? "ERR expected stall INSTANCE|all" : "ERR expected resume INSTANCE|all";
  const auto slots = SelectSlots(args[0]);
  if (slots.empty()) return "ERR no such connected instance";
  for (Slot* slot : slots) {
    {
      std::lock_guard lock(mutex_);
      slot->stalled = stall;
    }
    ::SetEvent(slot->wake.get());
  }
  return "OK";
}

// For each slot, sets the request, wakes the reader, and waits until that connection ends: the
// slot stops being connected or already has a newer connection number. A slot without a client
// stops the loop with ERR.
std::string TStandInServer::Break(std::span<const std::u16string> args) {
  if (args.size() != 2 || (args[1] != u"close" && args[1] != u"disconnect"))
    return "ERR expected break INSTANCE|all close|disconnect";
  const BreakMode mode = args[1] == u"close" ? BreakMode::Close : BreakMode::Disconnect;
  const auto slots = SelectSlots(args[0]);
  if (slots.empty()) return "ERR no such connected instance";
  for (Slot* slot : slots) {
    std::unique_lock lock(mutex_);
    if (!slot->connected) return "ERR instance " + std::to_string(slot->index) + " has no client";
    const int connection = slot->connection;
    slot->breakRequest = mode;
    ::SetEvent(slot->wake.get());
    if (!changed_.wait_for(lock, std::chrono::milliseconds(kDefaultTimeoutMs),
                           [&] { return stopping_ || !slot->connected || slot->connection != connection; }))
      return "ERR break timed out";
  }
  return "OK";
}

}  // namespace velm::standin
