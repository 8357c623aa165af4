#pragma once
// Registering the product's processes with the driver, and the whole answer to
// the service's configuration request.
#include <cstdint>

#include "shared/IntegerArray.h"

namespace velm {

class TDriverCommunicationThread;

// The 17-record registration series for one process, over the driver link.
void RegisterProcess(TDriverCommunicationThread& link, uint32_t processId);
void RegisterProcesses(TDriverCommunicationThread& link, const TIntegerArray& ids);

// Builds the configuration block for processId and sends it over the link.
void SendDriverConfiguration(TDriverCommunicationThread& link, uint32_t processId);

// Own process, then every VelmWelcome.exe started from the client's folder, then
// the configuration block.
void SendConfigurationSequence(TDriverCommunicationThread& link);

}  // namespace velm
