#pragma once
// How often the threads of a process wake up: each time one of them blocks
// and is later run again counts once.
//
// Windows keeps a context-switch count per thread (NtQuerySystemInformation,
// SystemProcessInformation). Wine leaves that count at zero, but every Windows
// thread there is a Linux thread, so the Linux kernel's counts of voluntary
// and involuntary switches (/proc/PID/task/TID/status, read through Wine's Z:
// drive) serve instead. They also include the short waits of Wine's own
// server calls, so they are compared only with a baseline measured the same way.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace velm::bench {

// Switch counts by thread id (Windows or Linux, depending on the source).
using ThreadCounts = std::map<uint64_t, uint64_t>;

// True when the system fills in per-thread context-switch counts (checked on
// this process, which has surely been switched by now).
bool SystemCountsContextSwitches();

class WakeupCounter {
 public:
  // Counts for the process pid, started from exeName. Throws std::runtime_error
  // when the process cannot be found.
  WakeupCounter(DWORD pid, const std::wstring& exeName);

  ThreadCounts Sample() const;
  // Which source is used, in words.
  std::string Method() const;
  // The Linux process under Wine; 0 where the system's own counts are used.
  unsigned long LinuxPid() const { return linuxPid_; }

 private:
  DWORD pid_;
  unsigned long linuxPid_ = 0;  // 0: the system's own counts
};

// Switches between two samples, summed over the threads of the later one.
uint64_t SwitchesBetween(const ThreadCounts& before, const ThreadCounts& after);

}  // namespace velm::bench
