#pragma once
// The processes of a pipe-link test: the service stand-in and the link test
// client, each started by the test and ended by PID when it goes away.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testbed/support/TestSupport.h"

namespace velm::test {

// Polls pred every 20 ms until it holds or timeoutMs has passed.
bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs = 15000);

// A folder for the files of one run (under the user's temporary folder).
std::wstring ScratchFolder();

class StandIn {
 public:
  // Starts VelmoraServiceStandIn with its own control pipe and record file,
  // plus extraArgs, and waits until its control pipe answers.
  explicit StandIn(const std::wstring& extraArgs = L"");
  // Sends one command line and returns the reply line ("OK ..." / "ERR ...").
  std::string Command(const std::string& line);
  // Record lines without their timestamps.
  std::vector<std::string> Record() const;
  // The blocks received from the client on one instance ("recv" lines, from "bytes=").
  std::vector<std::string> Received(const std::string& slot) const;
  const std::wstring& ControlPipe() const { return controlPipe_; }
  const std::wstring& RecordPath() const { return recordPath_; }

 private:
  std::wstring controlPipe_, recordPath_;
  std::unique_ptr<ChildProcess> process_;
  UniqueHandle control_;
};

// Opens a stand-in's control pipe (waiting for it up to timeoutMs).
UniqueHandle OpenControlPipe(const std::wstring& name, DWORD timeoutMs = 15000);
// One command over an open control pipe.
std::string ControlCommand(HANDLE control, const std::string& line);

class LinkClient {
 public:
  // Starts velmlinkclient copied to "<name>.exe", so that its log file
  // C:\<name>.exe-log.txt is its own; args are passed on after --out.
  LinkClient(const std::wstring& name, const std::wstring& args);
  // Log messages (the part after the timestamp) and the client's event lines.
  std::vector<std::string> Log() const;
  std::vector<std::string> Events() const;
  bool Running() const;

 private:
  std::wstring logPath_, eventsPath_;
  std::unique_ptr<ChildProcess> process_;
};

size_t CountContaining(const std::vector<std::string>& lines, const std::string& part);

}  // namespace velm::test
