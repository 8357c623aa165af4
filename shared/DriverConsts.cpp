/*
 * Maps each of the six product control codes to its constant's name for logging. Any other code
 * gets an empty view.
 */
#include "shared/DriverConsts.h"

namespace velm {

std::string_view ControlCodeName(uint32_t code) {
  switch (code) {
    case IOCTL_GIVE_DATA:
      return "IOCTL_GIVE_DATA";
    case IOCTL_CLIENT_EXIT:
      return "IOCTL_CLIENT_EXIT";
    case IOCTL_SET_CONFIG:
      return "IOCTL_SET_CONFIG";
    case IOCTL_REGISTER_PROCESS:
      return "IOCTL_REGISTER_PROCESS";
    case IOCTL_DEBUG_ON:
      return "IOCTL_DEBUG_ON";
    case IOCTL_DEBUG_OFF:
      return "IOCTL_DEBUG_OFF";
    default:
      return {};
  }
}

}  // namespace velm
