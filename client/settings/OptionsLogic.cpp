#include "client/settings/OptionsLogic.h"

#include "client/settings/IntegerText.h"

namespace velm {

int SelectionAfterDelete(int countBefore, int deleted) {
  if (deleted < 0 || deleted >= countBefore) return -1;
  const int remaining = countBefore - 1;
  if (remaining == 0) return -1;
  return deleted < remaining ? deleted : remaining - 1;
}

PairLabelLook PairLook(bool stateOn, bool isOnLabel, bool hovered) {
  const bool active = stateOn == isOnLabel;
  if (active)
    return {.bold = true, .underline = false, .handCursor = false, .color = PairTextColor::WindowText};
  return {.bold = false,
          .underline = hovered,
          .handCursor = true,
          .color = hovered ? PairTextColor::LinkHover : PairTextColor::Link};
}

std::wstring KnownThreatsText(int32_t itemsAtDb) { return FormatInteger(itemsAtDb); }

std::wstring LastUpdateText(double oleDate, const DateTimeFormats& formats) {
  return FormatDateTime(oleDate, formats);
}

void SaveOptions(TCryptedConfig& store, const OptionsChoice& choice) {
  SaveOptions(store, choice.userAccountProtectionOn, choice.autoScanOn, choice.trusted, choice.notTrusted,
              choice.remindPeriod);
}

void SaveOptions(TCryptedConfig& store, bool userAccountProtectionOn, bool autoScanOn, const BWList& trusted,
                 const BWList& notTrusted, int32_t remindPeriod) {
  store.Update([&](TCryptedConfig& copy) {
    copy.SetInteger(kSectionCommon, kKeyAlerts, userAccountProtectionOn ? 1 : 0);
    copy.SetInteger(kSectionCommon, kKeyRedAlerts, autoScanOn ? 1 : 0);
    // Erased first: a list that got shorter leaves no entries behind.
    copy.RemoveSection(kTrustedSection);
    SetBWList(kTrustedSection, trusted, copy);
    copy.RemoveSection(kNotTrustedSection);
    SetBWList(kNotTrustedSection, notTrusted, copy);
    copy.SetInteger(kSectionCommon, kKeyRemindPeriod, remindPeriod);
  });
}

}  // namespace velm
