#pragma once
// What the service control manager holds for an entry, and its removal by
// name (as the uninstall run does) for the tests' own clean-up.
#include <windows.h>

#include <string>

namespace velm::test {

struct ServiceEntry {
  bool exists = false;
  DWORD type = 0;
  DWORD startType = 0;
  std::wstring imagePath;
  DWORD state = 0;  // SERVICE_RUNNING, SERVICE_STOPPED, ...
};

ServiceEntry QueryServiceEntry(const std::wstring& name);
// Waits until the entry reaches `state` (or is gone, for state 0).
bool WaitForServiceState(const std::wstring& name, DWORD state, DWORD timeoutMs = 15000);
// Stops the entry, waits for the stop, deletes it and waits until it is gone.
void RemoveServiceEntry(const std::wstring& name);

}  // namespace velm::test
