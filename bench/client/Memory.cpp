/*
 * Measures a process's private memory and splits it by kind of region. ProcessMemory reads the
 * PrivateUsage counter, and when that is zero and a Linux pid is given, it falls back to RssAnon +
 * VmSwap from /proc through LinuxTotal. PrivateMemoryByKind first collects the stack reservations
 * of the process's threads and, under Wine, opens the Linux pagemap. It then walks every committed
 * region with VirtualQueryEx and sizes each one, from pagemap pages under Wine or from its private
 * size on Windows. Each region is labelled as image, mapped, stack or heap, and under Wine the
 * part of LinuxTotal left over after the walk becomes an entry of its own.
 */
#include "bench/client/Memory.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "bench/client/BenchSupport.h"
#include "shared/WinHandle.h"
#include "testbed/support/TestSupport.h"

namespace velm::bench {
namespace {

constexpr size_t kPage = 4096;
constexpr THREADINFOCLASS kThreadBasicInformation = static_cast<THREADINFOCLASS>(0);

// Only tebBaseAddress of this struct is read; the other fields exist so the query gets a buffer of
// the size it fills.
struct ThreadBasicInformation {
  NTSTATUS exitStatus;
  void* tebBaseAddress;
  CLIENT_ID clientId;
  ULONG_PTR affinityMask;
  LONG priority;
  LONG basePriority;
};

// The allocation bases of the stacks of the process's threads (their TEBs'
// StackLimit lies in the stack's reservation).
std::set<void*> StackAllocations(DWORD pid, HANDLE process, size_t& threads) {
  std::set<void*> bases;
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return bases;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    // Every thread of the process is counted, also those whose stack is not found below, so the
    // count in the stack label can exceed the number of stacks found.
    ++threads;
    // A thread that cannot be opened or queried, or whose TEB cannot be read, is skipped; its
    // stack pages then land under "heaps and other private allocations".
    const UniqueHandle thread(::OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
    if (!thread) continue;
    ThreadBasicInformation info{};
    if (::NtQueryInformationThread(thread.get(), kThreadBasicInformation, &info, sizeof info, nullptr) < 0)
      continue;
    NT_TIB tib{};
    SIZE_T read = 0;
    // Only the NT_TIB at the start of the TEB is read; the region's AllocationBase, not StackLimit
    // itself, is stored because PrivateMemoryByKind matches regions by their AllocationBase.
    if (!::ReadProcessMemory(process, info.tebBaseAddress, &tib, sizeof tib, &read) || read != sizeof tib)
      continue;
    MEMORY_BASIC_INFORMATION region{};
    if (::VirtualQueryEx(process, tib.StackLimit, &region, sizeof region)) bases.insert(region.AllocationBase);
  }
  return bases;
}

// Pages of [start, start + size) that are resident or swapped and private
// (not file-backed or shared), from the Linux process's pagemap.
size_t LinuxPrivatePages(HANDLE pagemap, uintptr_t start, size_t size) {
  // One 8-byte entry per page, read from byte offset start / 4096 * 8; for example, a 64 KiB
  // region at 0x10000 reads 16 entries from offset 128.
  std::vector<uint64_t> entries(size / kPage);
  LARGE_INTEGER offset{};
  offset.QuadPart = static_cast<LONGLONG>(start / kPage * sizeof(uint64_t));
  // A failed seek or read makes the region count as zero bytes, and PrivateMemoryByKind then skips
  // it.
  if (!::SetFilePointerEx(pagemap, offset, nullptr, FILE_BEGIN)) return 0;
  DWORD read = 0;
  if (!::ReadFile(pagemap, entries.data(), static_cast<DWORD>(entries.size() * sizeof(uint64_t)), &read, nullptr))
    return 0;
  size_t pages = 0;
  // Only the entries actually read are checked, so a short read leaves the rest of the region
  // uncounted.
  for (size_t i = 0; i < read / sizeof(uint64_t); ++i) {
    const uint64_t e = entries[i];
    const bool inMemory = (e >> 63) & 1, swapped = (e >> 62) & 1, fileOrShared = (e >> 61) & 1;
    pages += (inMemory || swapped) && !fileOrShared;
  }
  return pages;
}

std::string ImageName(HANDLE process, void* base) {
  wchar_t path[MAX_PATH] = {};
  // "?" when the mapped file's name cannot be had, so all such regions share one label.
  if (!::GetMappedFileNameW(process, base, path, MAX_PATH)) return "?";
  const std::wstring name = path;
  // When the path has no separator, find_last_of gives npos, npos + 1 wraps to 0, and the whole
  // path is kept.
  return test::Narrow(name.substr(name.find_last_of(L"\\/") + 1));
}

size_t LinuxTotal(unsigned long linuxPid) {
  // RssAnon + VmSwap: what Wine reports as the private bytes.
  const std::string status = ReadLinuxFile(L"Z:\\proc\\" + std::to_wstring(linuxPid) + L"\\status");
  size_t total = 0;
  for (const char* key : {"\nRssAnon:", "\nVmSwap:"}) {
    const size_t at = status.find(key);
    // The status values are in kB, and strtoull skips the blanks after the key: "RssAnon:   2048
    // kB" adds 2048 * 1024 = 2097152 bytes. A key that is absent adds nothing.
    if (at != std::string::npos) total += std::strtoull(status.c_str() + at + std::strlen(key), nullptr, 10) * 1024;
  }
  return total;
}

}  // namespace

MemoryUse ProcessMemory(HANDLE process, unsigned long linuxPid) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  // The extended struct is passed with its own size so that PrivateUsage is filled; a failure
  // throws with the Win32 error code.
  if (!::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
    throw std::runtime_error("GetProcessMemoryInfo failed: " + std::to_string(::GetLastError()));
  MemoryUse use{counters.PrivateUsage, counters.WorkingSetSize, false};
  // Wine 8 fills in private bytes for the calling process only; for another
  // it reports 0. Its own figure is RssAnon + VmSwap: take that.
  if (use.privateBytes == 0 && linuxPid) {
    use.privateBytes = LinuxTotal(linuxPid);
    use.fromLinux = true;
  }
  return use;
}

std::map<std::string, size_t> PrivateMemoryByKind(DWORD pid, unsigned long linuxPid) {
  // PROCESS_VM_READ is needed to read the TEBs in StackAllocations.
  const UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) throw std::runtime_error("cannot open process " + std::to_string(pid));
  size_t threads = 0;
  const std::set<void*> stacks = StackAllocations(pid, process.get(), threads);
  UniqueHandle pagemap;
  if (linuxPid) {
    // The Z: path opens /proc/PID/pagemap, as the error message names it; a failure to open it
    // throws rather than yielding a breakdown without page counts.
    pagemap.reset(::CreateFileW((L"Z:\\proc\\" + std::to_wstring(linuxPid) + L"\\pagemap").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!pagemap || pagemap.get() == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot read /proc/" + std::to_string(linuxPid) + "/pagemap");
  }
  const std::string stackKind = "thread stacks (" + std::to_string(threads) + " threads)";
  std::map<std::string, size_t> kinds;
  size_t counted = 0;
  MEMORY_BASIC_INFORMATION region{};
  // The walk starts at address 0 and steps from each region's end to the next until VirtualQueryEx
  // fails past the top of the address space.
  for (auto* at = static_cast<char*>(nullptr);
       ::VirtualQueryEx(process.get(), at, &region, sizeof region) == sizeof region;
       at = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State != MEM_COMMIT) continue;
    const auto start = reinterpret_cast<uintptr_t>(region.BaseAddress);
    size_t bytes = 0;
    // Under Wine, image and mapped regions can also have private pages. On Windows only
    // MEM_PRIVATE regions count, so there every entry is a stack or heap entry.
    if (linuxPid)
      bytes = LinuxPrivatePages(pagemap.get(), start, region.RegionSize) * kPage;
    else if (region.Type == MEM_PRIVATE)
      bytes = region.RegionSize;
    if (bytes == 0) continue;
    std::string kind;
    // Labelling by the module's AllocationBase makes all sections of one module add up under one
    // name.
    if (region.Type == MEM_IMAGE)
      kind = "image pages written: " + ImageName(process.get(), region.AllocationBase);
    else if (region.Type == MEM_MAPPED)
      kind = "mapped sections";
    else if (stacks.count(region.AllocationBase))
      kind = stackKind;
    else
      kind = "heaps and other private allocations";
    kinds[kind] += bytes;
    counted += bytes;
  }
  if (linuxPid) {
    const size_t total = LinuxTotal(linuxPid);
    // The remainder is clamped at zero: a total of 50 MiB with 38 MiB counted gives 12 MiB, while
    // 52 MiB counted gives 0.
    kinds["outside the Windows address space (Wine's Unix side)"] = total > counted ? total - counted : 0;
  }
  return kinds;
}

}  // namespace velm::bench
