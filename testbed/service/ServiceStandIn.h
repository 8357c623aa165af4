#pragma once
// VelmoraServiceStandIn started by a test or benchmark, with a control pipe
// and record file of its own, driven through its typed control channel.
#include <memory>
#include <string>
#include <vector>

#include "testbed/service/ControlClient.h"
#include "testbed/support/TestSupport.h"

namespace velm::test {

struct StandInOptions {
  std::wstring args = {};       // further options ("--instances 1")
  std::wstring pipe = {};       // the service pipe's name; empty: the product's
  std::wstring binFolder = {};  // where VelmoraServiceStandIn.exe is; empty: BinFolder()
  bool captureOutput = false;  // keeps its "ready" line off the caller's console
  bool quitOnEnd = false;      // "quit" (clients disconnected first) before it is ended by its handle
};

namespace detail {
// Starts the process before the control channel is opened (a base of ServiceStandIn).
class StandInProcess {
 protected:
  explicit StandInProcess(const StandInOptions& options);
  std::wstring controlPipe_, recordPath_;
  std::unique_ptr<ChildProcess> process_;
};
}  // namespace detail

class ServiceStandIn : private detail::StandInProcess, public StandInControl {
 public:
  explicit ServiceStandIn(const StandInOptions& options = {});
  // With quitOnEnd: "quit", then a wait; else (or past the wait) ended by its handle.
  ~ServiceStandIn();

  DWORD pid() const { return process_->pid(); }
  HANDLE handle() const { return process_->handle(); }
  const std::wstring& ControlPipe() const { return controlPipe_; }
  const std::wstring& RecordPath() const { return recordPath_; }
  // Record lines without their timestamps.
  std::vector<std::string> Record() const;
  // What the clients on one instance sent, in order.
  std::vector<ReceivedBlock> Received(int instance) const;
  // Only their texts ("ALLOW_IT").
  std::vector<std::string> ReceivedTexts(int instance) const;

 private:
  bool quitOnEnd_;
};

}  // namespace velm::test
