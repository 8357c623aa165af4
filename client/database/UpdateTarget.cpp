// The data folder and the database check a run of the client uses.
#include "AppFolders.h"
#include "InetUpdate.h"

namespace velm {

TInetUpdateThread::Target TInetUpdateThread::DefaultTarget() {
  return {DataFolder(), [](std::span<const uint8_t>) -> std::optional<std::wstring> {
            return L"the database reader is not built in";
          }};
}

}  // namespace velm
