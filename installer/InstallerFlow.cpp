#include "installer/InstallerFlow.h"

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "installer/DatabaseCopy.h"
#include "installer/DriverOperations.h"
#include "installer/InstallerRules.h"
#include "shared/AppFolders.h"
#include "shared/DriverConsts.h"
#include "shared/DriverSend.h"
#include "shared/FileLayer.h"
#include "shared/Logger.h"
#include "shared/Registry.h"
#include "shared/WinHandle.h"

namespace velm {
namespace {

constexpr wchar_t kWhere[] = L"main";
constexpr uint32_t kServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
// How long the uninstall run lets the client close after its close request.
constexpr uint32_t kCloseWaitMs = 10000;

std::wstring Formatted(std::wstring_view pattern, const std::wstring& path) {
  std::wstring text(pattern);
  text.replace(text.find(L"%s"), 2, path);
  return text;
}

// Empty when the value is gone (or never was), else what went wrong.
std::wstring RemoveRunValue() {
  const RegistryKey key = OpenRegistryKey(HKEY_LOCAL_MACHINE, kRunKey, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (key.status == ERROR_FILE_NOT_FOUND) return {};  // no Run key: no value either
  if (!key) return L"Unable to open the Run key: " + ErrorText(key.status);
  LSTATUS rc = QueryRegistryValue(key.get(), kRunValue);
  if (rc == ERROR_FILE_NOT_FOUND) return {};
  if (rc == ERROR_SUCCESS) rc = ::RegDeleteValueW(key.get(), kRunValue);
  return rc == ERROR_SUCCESS ? std::wstring() : L"Unable to delete the Run value: " + ErrorText(rc);
}

// Empty when the entry is gone, or going once it has stopped; else the failure.
std::wstring RemovedEntry(const wchar_t* name) {
  StopDriver(name);  // a stopped entry refuses the stop: no failure
  const uint32_t error = UninstallDriver(name);
  if (error != 0 && error != ERROR_SERVICE_DOES_NOT_EXIST && error != ERROR_SERVICE_MARKED_FOR_DELETE)
    return std::wstring(name) + L" could not be removed: " + ErrorText(error);
  return {};
}

class SystemUninstallSteps final : public UninstallSteps {
 public:
  void RegisterSelf() override { RegisterCurrentProcess(kDriverName); }
  std::vector<std::wstring> RemoveEntries() override {
    std::vector<std::wstring> failures;
    for (const wchar_t* name : {kServiceEntry, kDriverEntry})
      if (std::wstring failure = RemovedEntry(name); !failure.empty()) failures.push_back(std::move(failure));
    return failures;
  }
  void CloseClient() override {
    ::Sleep(500);
    CloseWindowByTitle(L"Velmora");
    CloseWindowByTitle(L"Velm Client");
    // What still runs from the product folder after a while (the welcome
    // program, a client in another session) would keep its files there; a
    // program of the same name elsewhere is not ours.
    const std::wstring folder = ApplicationFolder();
    EndProgramsRunningFrom({folder + L"VelmClient.exe", folder + L"VelmWelcome.exe"}, kCloseWaitMs);
  }
  std::wstring RemoveRunValue() override { return velm::RemoveRunValue(); }
  std::wstring EnableUserAccountControl() override {
    try {
      velm::EnableUserAccountControl();
      return {};
    } catch (const TCodedError& e) {
      return e.Text();
    }
  }
};

// Empty when the entry runs now (or ran already), else the failure.
std::wstring Started(const wchar_t* entry) {
  const uint32_t error = StartDriver(entry);
  if (error == 0 || error == ERROR_SERVICE_ALREADY_RUNNING) return {};
  return std::wstring(entry) + L" could not be started: " + ErrorText(error);
}

class SystemInstallSteps final : public InstallSteps {
 public:
  SystemInstallSteps(std::wstring driverFile, std::wstring serviceFile)
      : driverFile_(std::move(driverFile)), serviceFile_(std::move(serviceFile)) {}
  EntryMade MakeEntry(Entry entry) override {
    // The kernel driver's image path is a file path and stays as it is; the
    // service's is a command line and is quoted when it holds a blank.
    if (entry == Entry::Driver)
      return InstallDriver(driverFile_, kDriverEntry, SERVICE_AUTO_START, SERVICE_KERNEL_DRIVER);
    return InstallDriver(CommandLineForPath(serviceFile_), kServiceEntry, SERVICE_AUTO_START, kServiceType);
  }
  std::wstring StartEntry(Entry entry) override { return Started(EntryName(entry)); }
  std::wstring RemoveEntry(Entry entry) override { return RemovedEntry(EntryName(entry)); }
  std::wstring StopEntry(Entry entry) override {
    const uint32_t error = StopDriver(EntryName(entry));
    if (error == 0 || error == ERROR_SERVICE_NOT_ACTIVE) return {};
    return std::wstring(EntryName(entry)) + L" could not be stopped: " + ErrorText(error);
  }
  std::wstring RestoreEntry(Entry entry, const EntryConfig& before) override {
    const uint32_t error = RestoreEntryConfig(EntryName(entry), before);
    return error == 0 ? std::wstring() : std::wstring(EntryName(entry)) + L" could not be put back: " + ErrorText(error);
  }
  void Log(const std::wstring& line) override { LogMessage(line, kWhere); }

 private:
  std::wstring driverFile_, serviceFile_;
};

}  // namespace

InstallOutcome InstallRun(bool firstInstall) {
  const std::wstring folder = ApplicationFolder();
  const std::wstring driverFile = folder + L"Velmora.sys";
  const std::wstring serviceFile = folder + L"Velmora.exe";
  if (!FileExists(driverFile)) {
    LogMessage(Formatted(L"Driver file %s doesn't exists", driverFile), kWhere);
    return {true, {}};
  }
  if (!FileExists(serviceFile)) {
    LogMessage(Formatted(L"Service file %s doesn't exists", serviceFile), kWhere);
    return {true, {}};
  }
  // The Run key is made now when it is missing, so the run fails before it
  // changes anything when the logon entry could not be written.
  const RegistryKey runKey = CreateRegistryKey(HKEY_LOCAL_MACHINE, kRunKey, KEY_SET_VALUE);
  if (!runKey) {
    const std::wstring failure = L"Unable to open the Run key: " + ErrorText(runKey.status);
    LogMessage(L"Install failed before any change: " + failure, kWhere);
    return {false, {failure}};
  }
  const DatabaseCopy database = CopyShippedDatabase();
  if (!database.valid) {
    const std::wstring failure = L"No valid database is in place in the data folder " + DataFolder();
    LogMessage(L"Install failed: " + failure + L"; no entry made", kWhere);
    TakeBackDatabase(database);
    return {false, {failure}};
  }
  RegisterCurrentProcess(kDriverName);

  SystemInstallSteps steps(driverFile, serviceFile);
  EntriesOutcome entries = RunInstallEntries(steps);
  std::vector<std::wstring>& failures = entries.failures;
  // A failed install took its entries back: no logon entry for a client
  // without protection, and no program started that would hold the folder's
  // files while a package rolls them back.
  if (!failures.empty()) {
    TakeBackDatabase(database);
    LogMessage(L"Install failed: no logon entry written, no program started", kWhere);
    return {false, std::move(failures)};
  }

  const std::wstring client = folder + L"VelmClient.exe";
  // Quoted when the folder holds a blank, like the service's command line.
  if (const LSTATUS rc = WriteRegistryString(runKey.get(), kRunValue, CommandLineForPath(client)); rc != ERROR_SUCCESS)
    failures.push_back(L"Unable to write the Run value: " + ErrorText(rc));
  StartProgramForUser(client, folder);
  if (firstInstall) StartProgramForUser(folder + L"VelmWelcome.exe", folder);
  if (entries.restartNeeded) LogMessage(L"Install needs a restart: an entry was marked for deletion", kWhere);
  return {false, std::move(failures), entries.restartNeeded};
}

std::vector<std::wstring> UninstallRun() {
  SystemUninstallSteps steps;
  return RunUninstall(steps);
}

}  // namespace velm
