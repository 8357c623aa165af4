/*
 * Maps an alert's button and its boxes to the word the alert sends, and to a warning the user must
 * confirm first when the click contradicts a checked box. PermissionAnswer and MalwareAnswer pick
 * the warning and the word; WarningText gives that warning's box text, and empty text for None.
 */
#include "client/alerts/AlertAnswers.h"

#include "shared/PipeCommunicationConsts.h"

namespace velm {

AlertAnswer PermissionAnswer(PermissionButton button, bool alwaysAllow, bool alwaysDeny) {
  // A confirmed warning always sends the button's one-time answer.
  if (button == PermissionButton::Continue) {
    if (alwaysDeny) return {AlertWarning::W1, kMsgAllowIt};
    return {AlertWarning::None, alwaysAllow ? kMsgAllowItAlways : kMsgAllowIt};
  }
  // Cancel while the allow box is checked contradicts it, so W2 is asked first.
  if (alwaysAllow) return {AlertWarning::W2, kMsgDenyIt};
  return {AlertWarning::None, alwaysDeny ? kMsgDenyItAlways : kMsgDenyIt};
}

AlertAnswer MalwareAnswer(MalwareButton button, bool neverWarn) {
  if (button == MalwareButton::Kill) return {AlertWarning::None, neverWarn ? kMsgDenyItAlways : kMsgDenyIt};
  // Leaving known malware alone with never-warn checked asks W3 before sending the always-allow
  // word; Kill never asks.
  if (neverWarn) return {AlertWarning::W3, kMsgAllowItAlways};
  return {AlertWarning::None, kMsgAllowIt};
}

std::u16string_view WarningText(AlertWarning warning) {
  switch (warning) {
    case AlertWarning::W1:
      return u"You chose to DENY every action of this program but then clicked on \u201C"
             u"Continue\u201D which ALLOWS current action. Are you sure that this is exactly "
             u"what you want to do?";
    case AlertWarning::W2:
      return u"You chose to ALLOW every action of this program but then clicked on \u201C"
             u"Cancel\u201D which DENIES current action. Are you sure that this is exactly what "
             u"you want to do?";
    case AlertWarning::W3:
      return u"This program is known to be malicious. It can either harm your computer or steal "
             u"your personal information. Are you sure you want to leave this program untouched?";
    case AlertWarning::None:
      break;
  }
  return {};
}

}  // namespace velm
