/*
 * Counts how often a process's threads are switched, from one of two sources picked once per
 * counter. The constructor checks whether the system's process snapshot gives this process nonzero
 * per-thread counts. If it does not, the constructor finds the one Linux process running the
 * program in this Wine prefix by scanning /proc through the Z: drive. Sample then reads either the
 * snapshot entry of the Windows pid or the status file of each Linux task, and SwitchesBetween
 * subtracts two samples thread by thread.
 */
#include "bench/client/WakeUps.h"

#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bench/client/BenchSupport.h"
#include "testbed/support/TestSupport.h"

namespace velm::bench {
namespace {

// SystemProcessInformation, given by its number and cast to the enum type at the call.
constexpr ULONG kSystemProcessInformation = 5;

// Every process with its threads, as the system reports them.
std::vector<std::byte> ProcessSnapshot() {
  std::vector<std::byte> buffer(256 * 1024);
  // Any failing status grows the buffer: to at least double, or to the size asked for plus 4096
  // bytes. For example, 256 KiB with 300 KiB needed becomes max(512 KiB, 304 KiB) = 512 KiB. Past
  // 64 MiB it gives up by throwing.
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status =
        ::NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(kSystemProcessInformation),
                                   buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    // A nonnegative NTSTATUS is success.
    if (status >= 0) return buffer;
    if (buffer.size() > 64 * 1024 * 1024) throw std::runtime_error("process list too large");
    buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
  }
}

// The threads' context-switch counts of the process, from the system (MinGW
// calls the count Reserved3).
ThreadCounts SystemCounts(DWORD pid) {
  const auto snapshot = ProcessSnapshot();
  ThreadCounts counts;
  // Records are chained by NextEntryOffset, and the last one holds 0. When no record matches pid,
  // the result is empty.
  for (size_t offset = 0;;) {
    const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(snapshot.data() + offset);
    if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(process->UniqueProcessId)) == pid) {
      // Each process record is followed directly by its array of NumberOfThreads thread records.
      const auto* threads = reinterpret_cast<const SYSTEM_THREAD_INFORMATION*>(process + 1);
      for (ULONG i = 0; i < process->NumberOfThreads; ++i)
        counts[reinterpret_cast<ULONG_PTR>(threads[i].ClientId.UniqueThread)] = threads[i].Reserved3;
      return counts;
    }
    if (process->NextEntryOffset == 0) return counts;
    offset += process->NextEntryOffset;
  }
}

using UniqueFind = std::unique_ptr<std::remove_pointer_t<HANDLE>, CloseWith<::FindClose>>;

std::vector<std::wstring> NumericEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  // folder must end in a backslash. A folder that cannot be listed gives an empty list.
  HANDLE first = ::FindFirstFileW((folder + L"*").c_str(), &data);
  if (first == INVALID_HANDLE_VALUE) return names;
  const UniqueFind find(first);
  do {
    const std::wstring name = data.cFileName;
    // Only all-digit names are kept: process ids under /proc, thread ids under task. This also
    // drops "." and "..".
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](wchar_t c) { return std::iswdigit(c); }))
      names.push_back(name);
  } while (::FindNextFileW(find.get(), &data));
  return names;
}

// Lowercases ASCII letters only, the same way in every locale.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// The program file name of a Linux process running under Wine: the first
// argument (Wine pads it with blanks), after its last slash or backslash.
std::string ProgramName(const std::string& cmdline) {
  // Arguments are separated by NUL characters. Without a NUL, the whole text is the first
  // argument.
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  // When the name is all blanks, npos + 1 wraps to 0 and everything is erased.
  first.erase(first.find_last_not_of(' ') + 1);
  // Without a slash, npos + 1 is 0 and the whole name is kept. For example, "C:\x\App.exe   "
  // gives "app.exe".
  return Lower(first.substr(first.find_last_of("\\/") + 1));
}

bool HasVariable(const std::string& environment, const std::string& assignment) {
  for (size_t start = 0; start < environment.size();) {
    const size_t end = std::min(environment.find('\0', start), environment.size());
    // Matches only an entry equal to the whole assignment, so "WINEPREFIX=/a" does not match
    // "WINEPREFIX=/ab".
    if (environment.compare(start, end - start, assignment) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The Linux process of the Windows program exeName in our Wine prefix. Other
// developers' sessions may run the same program, hence the prefix check.
unsigned long FindLinuxProcess(const std::wstring& exeName) {
  wchar_t prefix[MAX_PATH] = {};
  const bool havePrefix = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH) > 0;
  const std::string wanted = Lower(test::Narrow(exeName));
  const std::string assignment = "WINEPREFIX=" + test::Narrow(prefix);
  std::vector<unsigned long> found;
  for (const auto& entry : NumericEntries(L"Z:\\proc\\")) {
    const std::wstring folder = L"Z:\\proc\\" + entry + L"\\";
    if (ProgramName(ReadLinuxFile(folder + L"cmdline")) != wanted) continue;
    // With WINEPREFIX unset, every process running the program counts.
    if (havePrefix && !HasVariable(ReadLinuxFile(folder + L"environ"), assignment)) continue;
    found.push_back(std::wcstoul(entry.c_str(), nullptr, 10));
  }
  // Both no match and several matches throw.
  if (found.size() != 1)
    throw std::runtime_error(std::to_string(found.size()) + " Linux processes run " + wanted +
                             " in this Wine prefix; expected one");
  return found.front();
}

// Voluntary plus involuntary switches: the thread was taken off its processor
// that often, as Windows counts context switches.
std::optional<uint64_t> ContextSwitches(const std::string& status) {
  uint64_t total = 0;
  // The leading newline keeps "voluntary" from matching inside "nonvoluntary". If either key is
  // missing, the thread is left out of the sample.
  for (const char* key : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
    const size_t at = status.find(key);
    if (at == std::string::npos) return std::nullopt;
    total += std::strtoull(status.c_str() + at + std::strlen(key), nullptr, 10);
  }
  return total;
}

ThreadCounts LinuxCounts(unsigned long linuxPid) {
  ThreadCounts counts;
  const std::wstring tasks = L"Z:\\proc\\" + std::to_wstring(linuxPid) + L"\\task\\";
  for (const auto& tid : NumericEntries(tasks))
    if (const auto n = ContextSwitches(ReadLinuxFile(tasks + tid + L"\\status")))
      counts[std::wcstoull(tid.c_str(), nullptr, 10)] = *n;
  return counts;
}

}  // namespace

bool SystemCountsContextSwitches() {
  const auto counts = SystemCounts(::GetCurrentProcessId());
  return std::any_of(counts.begin(), counts.end(), [](const auto& c) { return c.second > 0; });
}

WakeupCounter::WakeupCounter(DWORD pid, const std::wstring& exeName) : pid_(pid) {
  // The source is chosen here once. linuxPid_ stays 0 where the system's counts work.
  if (!SystemCountsContextSwitches()) linuxPid_ = FindLinuxProcess(exeName);
}

ThreadCounts WakeupCounter::Sample() const { return linuxPid_ ? LinuxCounts(linuxPid_) : SystemCounts(pid_); }

std::string WakeupCounter::Method() const {
  if (!linuxPid_) return "context switches per thread from NtQuerySystemInformation";
  return "context switches of the Linux threads (/proc/" + std::to_string(linuxPid_) +
         "/task/*/status, voluntary + involuntary): Wine reports none per thread";
}

// Threads new in after count from 0. Threads only in before are ignored, and a count that went
// down adds nothing. For example, before {1:10} and after {1:15, 2:3} give 5 + 3 = 8.
uint64_t SwitchesBetween(const ThreadCounts& before, const ThreadCounts& after) {
  uint64_t total = 0;
  for (const auto& [thread, count] : after) {
    const auto earlier = before.find(thread);
    const uint64_t start = earlier == before.end() ? 0 : earlier->second;
    if (count >= start) total += count - start;
  }
  return total;
}

}  // namespace velm::bench
