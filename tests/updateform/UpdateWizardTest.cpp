// The wizard's steps without its window: pages and buttons per step, the
// progress arithmetic, the side picture.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <tuple>

#include "client/database/UpdateArtwork.h"
#include "client/database/UpdateWizard.h"

namespace velm {
namespace {

TEST(UpdateWizardTest, EveryShowingStartsAtTheWelcomePageWithNextAndCancel) {
  const WizardView view = ViewOnShow();
  EXPECT_EQ(view.page, WizardPage::Welcome);
  EXPECT_TRUE(view.nextVisible);
  EXPECT_TRUE(view.nextEnabled);
  EXPECT_FALSE(view.closeCaption);
}

TEST(UpdateWizardTest, NextShowsTheProgressPageWithNextGreyedButVisible) {
  EXPECT_EQ(ViewOnNext(), (WizardView{.page = WizardPage::Inet, .nextVisible = true, .nextEnabled = false}));
}

TEST(UpdateWizardTest, EndOfARunPerNotice) {
  struct Row {
    const char* name;
    bool noUpdates, failed;
    WizardPage page;
    bool box, send, store;
  } rows[] = {
      {"success", false, false, WizardPage::Completed, false, true, true},
      {"no update", true, false, WizardPage::Completed, true, false, false},
      {"failure", false, true, WizardPage::Error, false, false, false},
      {"failure wins over no update", true, true, WizardPage::Error, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RunOutcome outcome = OutcomeOfRun(row.noUpdates, row.failed);
    EXPECT_EQ(outcome.view.page, row.page);
    EXPECT_FALSE(outcome.view.nextVisible);
    EXPECT_TRUE(outcome.view.closeCaption);
    EXPECT_EQ(outcome.showLatestUpdateBox, row.box);
    EXPECT_EQ(outcome.sendDbUpdated, row.send);
    EXPECT_EQ(outcome.storeLastUpdate, row.store);
  }
}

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

TEST(UpdateWizardTest, AProgressLineReplacesTheLastLineOnlyWhenItDiffers) {
  EXPECT_TRUE(ProgressReplacesLastLine(L"Connecting", L"Downloading file a..."));
  EXPECT_FALSE(ProgressReplacesLastLine(L"Downloading file a...", L"Downloading file a..."));
  EXPECT_TRUE(ProgressReplacesLastLine(L"", L"Downloading file ..."));
}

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
  for (const uint8_t index : picture.pixels) used.insert(picture.palette[index]);
  EXPECT_GT(used.size(), 60u);
  EXPECT_NE(picture.At(58, 70), picture.At(2, 70)) << "the shield stands out of the background";
}

}  // namespace
}  // namespace velm
