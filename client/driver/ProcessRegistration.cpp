#include "ProcessRegistration.h"

#include <windows.h>

#include "AppFolders.h"
#include "DriverCommunication.h"
#include "DriverConfiguration.h"
#include "DriverConsts.h"
#include "ProcessesRoutines.h"
#include "SystemFolderPrefixes.h"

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
