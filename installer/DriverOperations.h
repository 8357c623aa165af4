#pragma once
// Service control manager entries of the driver and the service, plus the
// installer's small system helpers. Each failure of the four service
// operations is one log line; the caller gets the error and goes on.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "installer/InstallerRules.h"
#include "shared/FileError.h"

namespace velm {

// Creates the entry; an existing entry of that name (one of ours from an
// earlier install) keeps its "CreateService failed" line and is then set to
// this image path, type and start type, its configuration and state before
// kept in the result. An entry marked for deletion is waited for a few
// seconds (a service still stopping); one still marked then is reported as
// such, not as a failure. The failure is empty when the entry
// is as this install writes it, else "<name>: <the logged message>"; created
// says whether this call made the entry.
EntryMade InstallDriver(const std::wstring& imagePath, const std::wstring& serviceName, uint32_t startType,
                          uint32_t serviceType);
// Sets an entry's configuration back to what ConfigOf kept (after a failed
// install); 0, or the error of the failing step (logged).
uint32_t RestoreEntryConfig(const std::wstring& serviceName, const EntryConfig& before);
// Each gives 0, or the system error code of the step that failed (logged).
uint32_t StartDriver(const std::wstring& serviceName);
uint32_t StopDriver(const std::wstring& serviceName);       // does not wait for the stop
uint32_t UninstallDriver(const std::wstring& serviceName);  // marks the entry for deletion

// A registry step that failed; the text names the step and the system error.
class TRegistryError : public TCodedError {
 public:
  using TCodedError::TCodedError;
};

// HKLM\...\Policies\System "EnableLUA" = 1 (REG_DWORD), creating the key and
// value when missing. Throws TRegistryError.
void EnableUserAccountControl();

// Starts a program without waiting for it; its process id, or 0.
// An empty currentFolder means the installer's own.
uint32_t StartProgram(const std::wstring& programPath, const std::wstring& commandLine,
                      const std::wstring& currentFolder);

// Starts a program for the user of the console session (ChooseProgramStart
// says how), without waiting for it, and logs how it went; its process id,
// or 0 when it was not started.
uint32_t StartProgramForUser(const std::wstring& programPath, const std::wstring& currentFolder);

// Waits up to `waitMs` for the processes running one of `programs` (full
// paths) to end, then ends those still running; a process of the same name
// started from another folder is never touched. Each one ended is logged.
void EndProgramsRunningFrom(const std::vector<std::wstring>& programs, uint32_t waitMs);

// Posts WM_CLOSE to the first top-level window titled exactly `title`.
bool CloseWindowByTitle(const std::wstring& title);

}  // namespace velm
