#pragma once
// Private memory of a running program, and where it lies.
//
// Windows counts committed private pages (PROCESS_MEMORY_COUNTERS_EX.
// PrivateUsage). Wine reports the Linux process's anonymous resident pages
// (RssAnon + VmSwap of /proc/PID/status) instead, which includes what Wine's
// own Unix side allocates. The breakdown walks the program's address space
// (VirtualQueryEx) and counts, per kind of region, the pages that count
// towards that figure: under Wine the private resident pages from
// /proc/PID/pagemap, on Windows the committed private bytes. What is left of
// Wine's figure lies outside the Windows address space: Wine's Unix side.
#include <windows.h>

#include <cstddef>
#include <map>
#include <string>

namespace velm::bench {

struct MemoryUse {
  size_t privateBytes = 0;
  size_t workingSet = 0;
  bool fromLinux = false;  // private bytes read from /proc (Wine reports 0 for other processes)
};

// linuxPid: the program's Linux process under Wine, 0 on Windows.
MemoryUse ProcessMemory(HANDLE process, unsigned long linuxPid);

// Bytes by kind of region ("thread stacks (3)", "image: VelmClient.exe", ...).
// linuxPid is the program's Linux process under Wine, 0 on Windows.
std::map<std::string, size_t> PrivateMemoryByKind(DWORD pid, unsigned long linuxPid);

}  // namespace velm::bench
