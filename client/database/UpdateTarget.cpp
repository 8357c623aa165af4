// The data folder and the database check a run of the client uses.
#include "client/database/Database.h"
#include "client/database/InetUpdate.h"
#include "shared/AppFolders.h"

namespace velm {

TInetUpdateThread::Target TInetUpdateThread::DefaultTarget() {
  // Checked against the data folder too: the file must load there.
  return {DataFolder(), [](std::span<const uint8_t> bytes) { return CheckDatabaseIn(bytes, DataFolder()); }};
}

}  // namespace velm
