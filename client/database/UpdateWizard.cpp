#include "client/database/UpdateWizard.h"

#include <algorithm>

namespace velm {

WizardView ViewOnShow() { return {}; }

WizardView ViewOnNext() { return {.page = WizardPage::Inet, .nextVisible = true, .nextEnabled = false}; }

RunOutcome OutcomeOfRun(bool noUpdates, bool failed) {
  RunOutcome outcome;
  outcome.view = {
      .page = WizardPage::Completed, .nextVisible = false, .nextEnabled = false, .closeCaption = true};
  if (failed) {
    outcome.view.page = WizardPage::Error;
  } else if (noUpdates) {
    outcome.showLatestUpdateBox = true;
  } else {
    outcome.sendDbUpdated = true;
    outcome.storeLastUpdate = true;
  }
  return outcome;
}

int ProgressPercent(int32_t position, int32_t maximum) {
  if (maximum <= 0) return 0;
  // 64-bit, so a position near the 32-bit limit cannot overflow the product.
  const int64_t scaled =
      (static_cast<int64_t>(position) * 200 + maximum) / (2 * static_cast<int64_t>(maximum));
  return static_cast<int>(std::clamp<int64_t>(position < 0 ? 0 : scaled, 0, 100));
}

}  // namespace velm
