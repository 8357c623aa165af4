#pragma once
// The client side of a pipe-link test: velmlinkclient, started by the test and
// ended by PID when it goes away. The service side is a ServiceStandIn.
#include <memory>
#include <string>
#include <vector>

#include "testbed/service/ServiceStandIn.h"
#include "testbed/support/TestSupport.h"

namespace velm::test {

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

}  // namespace velm::test
