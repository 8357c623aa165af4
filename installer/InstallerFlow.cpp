#include "installer/InstallerFlow.h"

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/database/Database.h"
#include "client/database/DbSignatureFiles.h"

#include "installer/DriverOperations.h"
#include "installer/InstallerRules.h"
#include "installer/ShippedDatabase.h"
#include "shared/AppFolders.h"
#include "shared/DataFolderFiles.h"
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

std::wstring Formatted(std::wstring_view pattern, const std::wstring& path) {
  std::wstring text(pattern);
  text.replace(text.find(L"%s"), 2, path);
  return text;
}

// The data folder's database as the install run finds it; nullopt when there
// is none. A database that cannot be read counts as one that is not valid.
std::optional<SignedDatabaseFile> InstalledDatabase(const std::wstring& dataFolder,
                                                    const std::optional<std::vector<uint8_t>>& signature) {
  const std::wstring path = dataFolder + std::wstring(kDatabaseFile);
  if (!FileExists(path)) return std::nullopt;
  SignedDatabaseFile installed{.signature = signature ? std::optional(std::span<const uint8_t>(*signature))
                                                      : std::nullopt};
  try {
    const auto database = MappedFile::Open(path, kMaxDatabaseFileSize);
    installed.size = database->Bytes().size();
    installed.sha256 = Sha256Of(database->Bytes());
  } catch (const TFileError&) {
    // Unreadable: as long as nothing, which no signature signs.
  }
  return installed;
}

// The shipped database goes in only when it is validly signed and newer than
// the installed one (or nothing valid is installed), as an update would put
// it: its signature staged, the database replaced in one step (the very bytes
// that were checked), then the signature moved beside it. A run cut between
// the two leaves a state the next run (or update) repairs.
void CopyDatabase() {
  const std::wstring source = ApplicationFolder() + std::wstring(kDatabaseFile);
  if (!FileExists(source)) return;  // nothing shipped: the old database stays
  const std::wstring dataFolder = DataFolder();
  const std::span<const TDbKey> keys = TrustedDatabaseKeys();
  try {
    RepairSignature(dataFolder, keys);
    const std::vector<uint8_t> shippedBytes = ReadWholeFile(source, kMaxDatabaseFileSize);
    const auto shippedSignature = ReadSignatureFile(ApplicationFolder() + std::wstring(kDatabaseSignatureName));
    const SignedDatabaseFile shipped{
        .signature = shippedSignature ? std::optional(std::span<const uint8_t>(*shippedSignature)) : std::nullopt,
        .size = shippedBytes.size(),
        .sha256 = Sha256Of(shippedBytes)};
    const auto installedSignature = ReadSignatureFile(dataFolder + std::wstring(kDatabaseSignatureName));
    const ShippedDatabaseChoice choice =
        ChooseShippedDatabase(shipped, InstalledDatabase(dataFolder, installedSignature), keys);
    LogMessage(ShippedDatabaseLogText(choice), kWhere);
    if (choice.what != ShippedCopy::Copy) return;
    StageSignature(dataFolder, *shipped.signature);
    try {
      ReplaceFileWith(dataFolder + std::wstring(kDatabaseFile), shippedBytes);
    } catch (const TFileError&) {
      DiscardStagedSignature(dataFolder);
      throw;
    }
    CommitSignature(dataFolder);
  } catch (const TFileError& e) {
    LogMessage(e.Text(), kWhere);
  }
}

void WriteRunValue(const std::wstring& clientPath) {
  // Only when the Run key exists; it is never created.
  const RegistryKey key = OpenRegistryKey(HKEY_LOCAL_MACHINE, kRunKey, KEY_SET_VALUE);
  if (!key) return;
  // Quoted when the folder holds a blank, like the service's command line.
  WriteRegistryString(key.get(), kRunValue, CommandLineForPath(clientPath));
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
  void Log(const std::wstring& line) override { LogMessage(line, kWhere); }

 private:
  std::wstring driverFile_, serviceFile_;
};

}  // namespace

InstallOutcome InstallRun() {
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
  CreateFolders(DataFolder());
  CopyDatabase();
  RegisterCurrentProcess(kDriverName);

  SystemInstallSteps steps(driverFile, serviceFile);
  std::vector<std::wstring> failures = RunInstallEntries(steps);
  // A failed install took its entries back: no logon entry for a client
  // without protection, and no program started that would hold the folder's
  // files while a package rolls them back.
  if (!failures.empty()) {
    LogMessage(L"Install failed: no logon entry written, no program started", kWhere);
    return {false, std::move(failures)};
  }

  const std::wstring client = folder + L"VelmClient.exe";
  WriteRunValue(client);
  StartProgramForUser(client, folder);
  StartProgramForUser(folder + L"VelmWelcome.exe", folder);
  return {};
}

std::vector<std::wstring> UninstallRun() {
  SystemUninstallSteps steps;
  return RunUninstall(steps);
}

}  // namespace velm
