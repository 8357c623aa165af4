// The data folder and the database check a run of the client uses.
#include "AppFolders.h"
#include "Database.h"
#include "InetUpdate.h"

namespace velm {

TInetUpdateThread::Target TInetUpdateThread::DefaultTarget() {
  return {DataFolder(), [](std::span<const uint8_t> bytes) { return CheckDatabaseBytes(bytes); }};
}

}  // namespace velm
