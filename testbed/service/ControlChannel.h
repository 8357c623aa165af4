#pragma once
// The stand-in's control pipe: one client at a time writes command lines and
// reads one reply line per command.
#include <string>
#include <thread>

#include "testbed/service/StandInServer.h"

namespace velm::standin {

inline constexpr wchar_t kDefaultControlPipe[] = L"\\\\.\\pipe\\VelmoraServiceStandIn-control";

class TControlChannel {
 public:
  // Serves until the server's quit event is set; the destructor waits for that.
  TControlChannel(std::wstring pipeName, TStandInServer& server);
  ~TControlChannel();
  TControlChannel(const TControlChannel&) = delete;
  TControlChannel& operator=(const TControlChannel&) = delete;

 private:
  void Run();
  void Serve(HANDLE pipe, HANDLE ioEvent);
  // Completes one overlapped operation; false when it failed or quit was set.
  bool Complete(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD& count);

  std::wstring pipeName_;
  TStandInServer& server_;
  std::thread thread_;
};

}  // namespace velm::standin
