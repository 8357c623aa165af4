#include "client/driver/ProcessRegistration.h"

#include <windows.h>

#include "client/driver/DriverCommunication.h"
#include "client/driver/DriverConfiguration.h"
#include "client/driver/SystemFolderPrefixes.h"
#include "shared/AppFolders.h"
#include "shared/DriverConsts.h"
#include "shared/ProcessesRoutines.h"

namespace velm {

void RegisterProcess(uint32_t processId) {
  ProcessActionRecord record{processId, 0, 0};
  for (uint32_t kind : kRegistrationSeries) {
    record.ActionKind = kind;
    SendProcessActionRecord(&record, sizeof record);
  }
}

void RegisterProcesses(const TIntegerArray& ids) {
  for (int32_t id : ids) RegisterProcess(static_cast<uint32_t>(id));
}

void SendDriverConfiguration(uint32_t processId) {
  if (!DriverThread) return;
  const DriverConfiguration block = BuildDriverConfiguration(processId, SystemFolderPrefixes());
  DriverThread->SendIoControl(IOCTL_SET_CONFIG, block.data(), static_cast<uint32_t>(block.size()));
}

void SendConfigurationSequence() {
  const uint32_t self = ::GetCurrentProcessId();
  RegisterProcess(self);
  RegisterProcesses(FindProcessesByPath(ApplicationFolder() + L"VelmWelcome.exe"));
  SendDriverConfiguration(self);
}

}  // namespace velm
