// The wizard's steps without its window: pages and buttons at a run's end,
// the wizard's place, the progress arithmetic, the side picture.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <tuple>

#include "client/database/UpdateArtwork.h"
#include "client/database/UpdateWizard.h"

namespace velm {
namespace {

// Each row gives OutcomeOfRun the no-update flag, the failure flag and whether the pages still
// show this run. The shown column is also the expected changePages, so a run the pages no longer
// show never changes them. A failure always means the Error page, even when no update was found.
TEST(UpdateWizardTest, EndOfARunPerNotice) {
  struct Row {
    const char* name;
    bool noUpdates, failed, shown;
    WizardPage page;
    // box: the latest-update box is expected only for a shown run that found no update; store: the
    // last update is stored only on a success, shown or not.
    bool box, store;
  } rows[] = {
      {"success", false, false, true, WizardPage::Completed, false, true},
      {"no update", true, false, true, WizardPage::Completed, true, false},
      {"failure", false, true, true, WizardPage::Error, false, false},
      {"failure wins over no update", true, true, true, WizardPage::Error, false, false},
      // A run the pages no longer show stores its result and leaves the pages alone.
      {"superseded success", false, false, false, WizardPage::Completed, false, true},
      {"superseded no update", true, false, false, WizardPage::Completed, false, false},
      {"superseded failure", false, true, false, WizardPage::Error, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RunOutcome outcome = OutcomeOfRun(row.noUpdates, row.failed, row.shown);
    EXPECT_EQ(outcome.changePages, row.shown);
    EXPECT_EQ(outcome.view.page, row.page);
    // Every kind of run end hides Next and sets closeCaption.
    EXPECT_FALSE(outcome.view.nextVisible);
    EXPECT_TRUE(outcome.view.closeCaption);
    EXPECT_EQ(outcome.showLatestUpdateBox, row.box);
    EXPECT_EQ(outcome.storeLastUpdate, row.store);
  }
}

// The cases expect the window to be centred with any half pixel dropped, then pulled back inside
// the work area. For example, the work area case gives (1920 - 516) / 2 = 702 and (1040 - 321) / 2
// = 359.5, which becomes 359.
TEST(UpdateWizardTest, TheWizardIsCentredOverAVisibleOwnerOrInTheWorkArea) {
  // The numbers of each rectangle read as left, top, right, bottom: the top task bar case puts y
  // at 40 + (984 - 300) / 2 = 382.
  const ScreenRect work{0, 0, 1920, 1040};
  const ScreenRect owner{100, 100, 500, 400};
  // This owner lies left of the work area, so centring over it gives x = -600 + (400 - 516) / 2 =
  // -658, which is clamped to 0.
  const ScreenRect offLeft{-600, 0, -200, 300};
  const ScreenRect second{1920, 0, 3840, 1160};
  const struct {
    const char* name;
    const ScreenRect* owner;
    ScreenRect work;
    int width, height;
    ScreenPoint at;
  } cases[] = {
      {"no owner: the work area's centre", nullptr, work, 516, 321, {702, 359}},
      {"a work area below a top task bar", nullptr, {0, 40, 1280, 1024}, 500, 300, {390, 382}},
      {"a second monitor", nullptr, second, 774, 482, {2493, 339}},
      {"144 DPI: the larger window", nullptr, work, 774, 482, {573, 279}},
      {"over a visible owner", &owner, work, 200, 100, {200, 200}},
      {"an owner near the edge: kept inside", &offLeft, work, 516, 321, {0, 0}},
      {"larger than the work area: top-left visible", nullptr, {0, 0, 400, 300}, 516, 321, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenPoint at = WizardOrigin(c.owner, c.work, c.width, c.height);
    EXPECT_EQ(at.x, c.at.x);
    EXPECT_EQ(at.y, c.at.y);
  }
}

// The cases expect half-up rounding, with 1/200 giving 1 and 1/201 giving 0. The position is held
// between 0 and the maximum, and a maximum of zero or less gives 0. INT32_MAX over INT32_MAX must
// still give 100, so the percentage cannot come from a position times 100 in 32 bits.
TEST(UpdateWizardTest, ProgressIsARoundedPercentageWithinTheBar) {
  struct Case {
    int32_t position, maximum;
    int percent;
  } cases[] = {
      {0, 100, 0},
      {1, 3, 33},
      {2, 3, 67},
      {1, 200, 1},  // 0.5 rounds up
      {1, 201, 0},
      {50, 50, 100},
      {0, 0, 0},
      {5, 0, 0},
      {5, -1, 0},
      {150, 100, 100},  // more than announced
      {-4, 100, 0},
      {INT32_MAX, INT32_MAX, 100},
      {INT32_MAX / 2, INT32_MAX, 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressPercent(c.position, c.maximum), c.percent) << c.position << "/" << c.maximum;
  }
}

// An empty last line counts as different, so the first progress line replaces it.
TEST(UpdateWizardTest, AProgressLineReplacesTheLastLineOnlyWhenItDiffers) {
  EXPECT_TRUE(ProgressReplacesLastLine(L"Connecting", L"Downloading file a..."));
  EXPECT_FALSE(ProgressReplacesLastLine(L"Downloading file a...", L"Downloading file a..."));
  EXPECT_TRUE(ProgressReplacesLastLine(L"", L"Downloading file ..."));
}

// A version of zero ignores the date text altogether.
TEST(UpdateWizardTest, TheCompletionPageNamesTheInstalledVersionAndItsDate) {
  EXPECT_EQ(InstalledDatabaseText(1765612678, "2025-12-13 07:57:58 UTC"),
            L"Installed database: version 1765612678 of 2025-12-13 07:57:58 UTC");
  EXPECT_EQ(InstalledDatabaseText(0, "whatever"), L"Installed database: no signed version");
}

// The error page gives network advice only after a network failure; a refused
// download says it was not verified and the database was kept.
TEST(UpdateWizardTest, TheErrorPageSaysWhatKindOfFailureItWas) {
  // After a network failure the page shows the stock try-again text instead of the failure's own
  // message.
  EXPECT_EQ(ErrorPageFor(UpdateFailure::Network, L"List request failed: no answer"),
            (ErrorPageText{std::wstring(update_texts::kTryAgain), true}));
  const ErrorPageText refused = ErrorPageFor(UpdateFailure::Refused, L"File request a failed: refused: ...");
  EXPECT_FALSE(refused.networkAdvice);
  EXPECT_NE(refused.reason.find(L"could not be verified as Velmora's"), std::wstring::npos);
  EXPECT_NE(refused.reason.find(L"current database was kept"), std::wstring::npos);
  // A data folder problem with a message shows that message and gives no network advice.
  EXPECT_EQ(ErrorPageFor(UpdateFailure::DataFolder, L"a folder named X is in the way"),
            (ErrorPageText{L"a folder named X is in the way", false}));
  // With an empty message the page falls back to network advice.
  EXPECT_TRUE(ErrorPageFor(UpdateFailure::DataFolder, L"").networkAdvice);
}

// Each pixel is one byte indexing the 256-entry palette.
TEST(UpdateWizardTest, SidePictureIs117By231In256Colours) {
  const IndexedPicture picture = DrawUpdateArtwork();
  EXPECT_EQ(picture.width, 117);
  EXPECT_EQ(picture.height, 231);
  EXPECT_EQ(picture.palette.size(), 256u);
  ASSERT_EQ(picture.pixels.size(), 117u * 231u);
  // A picture, not a fill: the shield, the disks and the arrow bring their own colours.
  std::set<PaletteColor, decltype([](PaletteColor a, PaletteColor b) {
             return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
           })>
      used;
  // A uint8_t index cannot go past the 256 palette entries asserted above.
  for (const uint8_t index : picture.pixels) used.insert(picture.palette[index]);
  EXPECT_GT(used.size(), 60u);
  EXPECT_NE(picture.At(58, 70), picture.At(2, 70)) << "the shield stands out of the background";
}

}  // namespace
}  // namespace velm
