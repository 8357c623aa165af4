// The options window's decisions without a window: the selection after a
// deletion, the On/Off looks, the reminder choices, the database texts, and
// OK's save: one write whose bytes equal those of the step-by-step save.
#include <gtest/gtest.h>

#include "client/settings/OptionsLogic.h"
#include "client/settings/OptionsLogo.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

TEST(OptionsSelection, AfterDeletingAnItem) {
  struct Case {
    int count, deleted, expected;
  } cases[] = {
      {3, 2, 1},    // the last of three: the new last one
      {3, 1, 1},    // the middle one: the item that moved into its place
      {3, 0, 0},    // the first one: the new first one
      {1, 0, -1},   // the only one: nothing left to select
      {3, -1, -1},  // nothing selected: nothing deleted
      {0, 0, -1},   // an empty box
      {3, 3, -1},   // out of range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectionAfterDelete(c.count, c.deleted), c.expected)
        << c.count << " items, deleted " << c.deleted;
  }
}

TEST(OptionsPair, TheLabelInForceIsBoldAndStillTheOtherIsTheLink) {
  const PairLabelLook active{
      .bold = true, .underline = false, .handCursor = false, .color = PairTextColor::WindowText};
  const PairLabelLook link{
      .bold = false, .underline = false, .handCursor = true, .color = PairTextColor::Link};
  const PairLabelLook hovered{
      .bold = false, .underline = true, .handCursor = true, .color = PairTextColor::LinkHover};
  EXPECT_EQ(PairLook(true, true, false), active);
  EXPECT_EQ(PairLook(true, true, true), active) << "the label in force does not react to the mouse";
  EXPECT_EQ(PairLook(true, false, false), link);
  EXPECT_EQ(PairLook(true, false, true), hovered);
  EXPECT_EQ(PairLook(false, false, false), active);
  EXPECT_EQ(PairLook(false, true, true), hovered);
  // Clicking "On" while On (twice) stays On; clicking the link switches.
  EXPECT_TRUE(PairStateAfterClick(PairStateAfterClick(true, true), true));
  EXPECT_FALSE(PairStateAfterClick(true, false));
  EXPECT_TRUE(PairStateAfterClick(false, true));
  EXPECT_TRUE(SwitchIsOn(5));
  EXPECT_TRUE(SwitchIsOn(-1));
  EXPECT_FALSE(SwitchIsOn(0));
}

TEST(OptionsTexts, ReminderChoicesAndDatabaseState) {
  ASSERT_EQ(kRemindChoices.size(), 10u);
  EXPECT_EQ(kRemindChoices[kInitialRemindChoice], L"1 week");
  EXPECT_EQ(kRemindChoices[5], L"2 month");
  EXPECT_EQ(kRemindChoices[9], L"Never");
  EXPECT_EQ(KnownThreatsText(kDefaultItemsAtDB), L"354665");
  EXPECT_EQ(KnownThreatsText(-7), L"-7");
  const DateTimeFormats us = EnglishDateTimeFormats(L"M/d/yyyy", L"h:mm:ss tt");
  EXPECT_EQ(LastUpdateText(46003.75, us), L"12/12/2025 6:00:00 PM");
  EXPECT_EQ(LastUpdateText(46003.0, us), L"12/12/2025") << "no time at midnight";
  EXPECT_EQ(LastUpdateText(46003.75, EnglishDateTimeFormats(L"dd.MM.yyyy", L"HH:mm:ss")),
            L"12.12.2025 18:00:00");
}

TEST(OptionsLogo, IsTheDesignedSizeAndNotBlank) {
  const std::vector<uint32_t> logo = DrawOptionsLogo();
  ASSERT_EQ(logo.size(), static_cast<size_t>(kLogoWidth) * kLogoHeight);
  EXPECT_EQ(kLogoWidth, 129);
  EXPECT_EQ(kLogoHeight, 165);
  EXPECT_NE(logo[static_cast<size_t>(40) * kLogoWidth + 64], logo[0]) << "the shield stands out from the sky";
}

// --- OK's save ---------------------------------------------------------------

class OptionsSaveTest : public testing::Test {
 protected:
  static constexpr wchar_t kFile[] = L"C:\\data\\settings.dat";

  // A file with other sections around the lists and longer lists than the choice keeps.
  void SetUp() override {
    TCryptedConfig store(kFile, p_.platform);
    store.Update([](TCryptedConfig& s) {
      s.SetInteger(kSectionCommon, kKeyAlerts, 1);
      s.SetString(kSectionCommon, kKeyLastUpdate, L"01.02.2026 10:00:00");
      SetBWList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}, {L"c:\\c.exe", {5, 6}}}, s);
      s.SetString(L"Other", L"Key", L"kept");
      SetBWList(kNotTrustedSection, {{L"c:\\bad.exe", {7, 8}}}, s);
      s.SetInteger(kSectionCommon, kKeyItemsAtDB, 1234);
    });
    original_ = p_.files.files.at(kFile);
  }

  // The save as five separate steps, each rewriting the file.
  static void StepByStep(TCryptedConfig& store, const OptionsChoice& c) {
    store.WriteInteger(kSectionCommon, kKeyAlerts, c.userAccountProtectionOn ? 1 : 0);
    store.WriteInteger(kSectionCommon, kKeyRedAlerts, c.autoScanOn ? 1 : 0);
    store.EraseSection(kTrustedSection);
    SaveBWList(kTrustedSection, c.trusted, store);
    store.EraseSection(kNotTrustedSection);
    SaveBWList(kNotTrustedSection, c.notTrusted, store);
    store.WriteInteger(kSectionCommon, kKeyRemindPeriod, c.remindPeriod);
  }

  std::vector<uint8_t> Saved(const OptionsChoice& c, bool oneUpdate, int& writes) {
    p_.files.files[kFile] = original_;
    p_.files.replaced.clear();
    TCryptedConfig store(kFile, p_.platform);
    if (oneUpdate) {
      SaveOptions(store, c);
    } else {
      StepByStep(store, c);
    }
    writes = p_.files.replaced[kFile];
    return p_.files.files.at(kFile);
  }

  test::TestPlatform p_;
  std::vector<uint8_t> original_;
};

TEST_F(OptionsSaveTest, OneWriteWithTheBytesOfTheStepByStepSave) {
  const OptionsChoice choices[] = {
      {.userAccountProtectionOn = false,
       .autoScanOn = true,
       .trusted = {{L"c:\\b.exe", {3, 4}}},
       .notTrusted = {{L"c:\\bad.exe", {7, 8}}, {L"c:\\new.exe", {-1, 2147483647}}},
       .remindPeriod = 4},
      {.userAccountProtectionOn = true,
       .autoScanOn = false,
       .trusted = {},
       .notTrusted = {},
       .remindPeriod = 9},
      {.userAccountProtectionOn = true,
       .autoScanOn = true,
       .trusted =
           {{L"c:\\a.exe", {1, 2}}, {L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}, {L"c:\\d.exe", {0, 0}}},
       .notTrusted = {{L"c:\\bad.exe", {7, 8}}},
       .remindPeriod = 1},
  };
  for (const OptionsChoice& c : choices) {
    int stepWrites = 0, oneWrites = 0;
    const std::vector<uint8_t> steps = Saved(c, false, stepWrites);
    const std::vector<uint8_t> once = Saved(c, true, oneWrites);
    EXPECT_EQ(once, steps);
    EXPECT_EQ(oneWrites, 1);
    EXPECT_EQ(stepWrites, 7);
  }
}

TEST_F(OptionsSaveTest, AnEmptyAllowListRemovesItsSection) {
  OptionsChoice c;
  c.notTrusted = {{L"c:\\bad.exe", {7, 8}}};
  int writes = 0;
  p_.files.files[kFile] = Saved(c, true, writes);
  TCryptedConfig store(kFile, p_.platform);
  EXPECT_EQ(store.Contents().FindSection(kTrustedSection), nullptr);
  EXPECT_FALSE(store.ValueExists(kTrustedSection, kKeyCount));
  EXPECT_EQ(store.ReadString(L"Other", L"Key", L""), L"kept");
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyRemindPeriod, -1), kInitialRemindChoice);
}

TEST_F(OptionsSaveTest, AFailedWriteLeavesFileAndCopyAsTheyWere) {
  TCryptedConfig store(kFile, p_.platform);
  p_.files.failing[kFile] = 5;
  OptionsChoice c;
  c.userAccountProtectionOn = false;
  EXPECT_THROW(SaveOptions(store, c), TFileError);
  p_.files.failing.clear();
  EXPECT_EQ(p_.files.files.at(kFile), original_);
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyAlerts, -1), 1) << "the copy is put back";
  BWList trusted;
  ReadBWList(kTrustedSection, trusted, store);
  EXPECT_EQ(trusted.size(), 3u);
}

}  // namespace
}  // namespace velm
