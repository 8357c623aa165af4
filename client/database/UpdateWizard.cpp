/*
 * Turns each step of an update run into what the wizard shows, with no window involved: the page
 * and buttons after Show, Next and the end of a run, the error page's text, where the window goes
 * on screen, and the percentage and installed-version lines. Callers apply the returned values to
 * the real window.
 */
#include "client/database/UpdateWizard.h"

#include "shared/DecimalText.h"

#include <algorithm>

namespace velm {

WizardView ViewOnShow() { return {}; }

WizardView ViewOnNext() { return {.page = WizardPage::Inet, .nextVisible = true, .nextEnabled = false}; }

RunOutcome OutcomeOfRun(bool noUpdates, bool failed, bool shown) {
  RunOutcome outcome;
  // A run that is not shown still stores its result, but asks for no box.
  outcome.changePages = shown;
  outcome.view = {
      .page = WizardPage::Completed, .nextVisible = false, .nextEnabled = false, .closeCaption = true};
  // Failure outranks noUpdates; "no updates" still lands on the completed page.
  if (failed) {
    outcome.view.page = WizardPage::Error;
  } else if (noUpdates) {
    outcome.showLatestUpdateBox = shown;
  } else {
    outcome.storeLastUpdate = true;
  }
  return outcome;
}

ErrorPageText ErrorPageFor(UpdateFailure why, std::wstring_view detail) {
  switch (why) {
    case UpdateFailure::Refused:
      return {std::wstring(update_texts::kNotVerified), false};
    case UpdateFailure::DataFolder:
      // A data folder failure without its own words falls through to the network advice.
      if (!detail.empty()) return {std::wstring(detail), false};
      break;
    case UpdateFailure::Network:
      break;
  }
  return {std::wstring(update_texts::kTryAgain), true};
}

ScreenPoint WizardOrigin(const ScreenRect* owner, const ScreenRect& work, int width, int height) {
  const ScreenRect& over = owner ? *owner : work;
  int x = over.left + (over.Width() - width) / 2;
  int y = over.top + (over.Height() - height) / 2;
  // Inside the work area; a window larger than it keeps its caption visible.
  x = std::max(work.left, std::min(x, work.right - width));
  y = std::max(work.top, std::min(y, work.bottom - height));
  return {x, y};
}

int ProgressPercent(int32_t position, int32_t maximum) {
  if (maximum <= 0) return 0;
  // 64-bit, so a position near the 32-bit limit cannot overflow the product.
  const int64_t scaled =
      (static_cast<int64_t>(position) * 200 + maximum) / (2 * static_cast<int64_t>(maximum));
  return static_cast<int>(std::clamp<int64_t>(position < 0 ? 0 : scaled, 0, 100));
}

std::wstring InstalledDatabaseText(uint64_t version, std::string_view date) {
  if (version == 0) return L"Installed database: no signed version";
  // Each byte of `date` becomes one wide character unchanged.
  return L"Installed database: version " + DecimalText(version) + L" of " +
         std::wstring(date.begin(), date.end());
}

}  // namespace velm
