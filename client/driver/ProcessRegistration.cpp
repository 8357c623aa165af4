/*
 * Queues the driver commands that register processes and configure the driver. Every call only
 * queues on the link, which sends commands in queue order, so the sequence below reaches the
 * driver as written.
 */
#include "client/driver/ProcessRegistration.h"

#include <windows.h>

#include "client/driver/DriverCommunication.h"
#include "client/driver/DriverConfiguration.h"
#include "client/driver/SystemFolderPrefixes.h"
#include "shared/AppFolders.h"
#include "shared/DriverConsts.h"
#include "shared/ProcessesRoutines.h"

namespace velm {

void RegisterProcess(TDriverCommunicationThread& link, uint32_t processId) {
  // One record is reused: SendIoControl copies its bytes into the queued command, so changing
  // ActionKind afterwards leaves earlier commands intact.
  ProcessActionRecord record{processId, 0, 0};
  for (uint32_t kind : kRegistrationSeries) {
    record.ActionKind = kind;
    link.SendIoControl(IOCTL_REGISTER_PROCESS, &record, sizeof record);
  }
}

void RegisterProcesses(TDriverCommunicationThread& link, const TIntegerArray& ids) {
  for (int32_t id : ids) RegisterProcess(link, static_cast<uint32_t>(id));
}

void SendDriverConfiguration(TDriverCommunicationThread& link, uint32_t processId) {
  const DriverConfiguration block = BuildDriverConfiguration(processId, SystemFolderPrefixes());
  link.SendIoControl(IOCTL_SET_CONFIG, block.data(), static_cast<uint32_t>(block.size()));
}

void SendConfigurationSequence(TDriverCommunicationThread& link) {
  const uint32_t self = ::GetCurrentProcessId();
  RegisterProcess(link, self);
  RegisterProcesses(link, FindProcessesByPath(ApplicationFolder() + L"VelmWelcome.exe"));
  // The configuration block goes last, after every registration command.
  SendDriverConfiguration(link, self);
}

}  // namespace velm
