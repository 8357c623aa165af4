#pragma once
// The service stand-in as the benchmark drives it: started with a control
// pipe and record file of its own, commands written and their replies read
// separately, so a reply can be timed.
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "testbed/support/TestSupport.h"

namespace velm::bench {

// A reply line and when it was read (NowMs).
struct TimedReply {
  std::string line;
  double at;
};

class ServiceStandIn {
 public:
  // Starts VelmoraServiceStandIn.exe from binFolder on pipeName (empty: the
  // product's pipe); tag keeps its control pipe and record file apart.
  ServiceStandIn(const std::wstring& binFolder, const std::wstring& tag, const std::wstring& pipeName);
  // "quit", then ends it by its handle if it is still there.
  ~ServiceStandIn();
  ServiceStandIn(const ServiceStandIn&) = delete;
  ServiceStandIn& operator=(const ServiceStandIn&) = delete;

  // Writes one command line; its reply comes with the next Reply().
  void Send(const std::string& line);
  // The next reply line ("OK ..." / "ERR ..."); "ERR ..." also when none came in time.
  std::string Reply(DWORD timeoutMs = 15000);
  std::string Command(const std::string& line, DWORD timeoutMs = 15000);
  // The next reply, read on a thread of its own, so that its arrival is timed
  // while the caller is busy elsewhere (sending a click, for instance). No
  // other call may be made until the result has been taken.
  std::future<TimedReply> ReplyLater(DWORD timeoutMs = 15000);

  // Clients connected since the start ("status").
  int Clients();
  // Waits for the n-th client since start; its instance, or -1.
  int WaitClient(int nth, DWORD timeoutMs = 15000);
  // The texts of the blocks the instance's clients sent, in order (from the record).
  std::vector<std::string> Received(int instance) const;

 private:
  std::wstring controlPipe_, recordPath_;
  std::unique_ptr<test::ChildProcess> process_;
  UniqueHandle control_;
  UniqueHandle ioEvent_;
  std::string pending_;
};

}  // namespace velm::bench
