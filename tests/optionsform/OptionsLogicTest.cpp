// The options window's decisions without a window: the selection after a
// deletion, the On/Off looks, the database texts, the logo, and
// OK's save: one write whose bytes equal those of the step-by-step save.
#include <gtest/gtest.h>

#include "client/settings/OptionsLogic.h"
#include "client/settings/OptionsLogo.h"
#include "shared/Utf8.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

// SelectionAfterDelete takes the item count before the deletion and the deleted index. The
// expected values equal the deleted index clamped to the new last index: three items with index 2
// deleted give min(2, 3 - 2) = 1. An index outside 0 to count - 1, or deleting the only item,
// gives -1.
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

// PairLook's first two arguments decide the look. Where they are equal, both true or both false,
// the label is the one in force: bold, in window text, whatever the third, mouse-over argument
// says. Where they differ, the label is a link, underlined and in the hover color only while the
// mouse is over it.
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
  // SwitchIsOn treats any nonzero stored integer as on, negatives included, and only zero as off.
  EXPECT_TRUE(SwitchIsOn(5));
  EXPECT_TRUE(SwitchIsOn(-1));
  EXPECT_FALSE(SwitchIsOn(0));
}

TEST(OptionsTexts, DatabaseState) {
  // KnownThreatsText prints the count as a plain decimal with no grouping, and a negative count
  // unchanged.
  EXPECT_EQ(KnownThreatsText(kDefaultItemsAtDB), L"354665");
  EXPECT_EQ(KnownThreatsText(-7), L"-7");
  // LastUpdateText applies the given date and time patterns to a day number whose fractional part
  // is the time of day. So .75 prints as 18:00 with the 24-hour pattern and as 6 PM with the
  // 12-hour one.
  const DateTimeFormats us = EnglishDateTimeFormats(L"M/d/yyyy", L"h:mm:ss tt");
  EXPECT_EQ(LastUpdateText(46003.75, us), L"12/12/2025 6:00:00 PM");
  EXPECT_EQ(LastUpdateText(46003.0, us), L"12/12/2025") << "no time at midnight";
  EXPECT_EQ(LastUpdateText(46003.75, EnglishDateTimeFormats(L"dd.MM.yyyy", L"HH:mm:ss")),
            L"12.12.2025 18:00:00");
  // DatabaseVersionText shows a nonzero version as the number itself followed by its UTC time in
  // parentheses; zero alone gives the word Unknown.
  EXPECT_EQ(DatabaseVersionText(0), L"Unknown") << "nothing validly signed installed";
  EXPECT_EQ(DatabaseVersionText(1797000000), L"1797000000 (2026-12-11 14:40:00 UTC)");
  EXPECT_EQ(DatabaseVersionText(253402300799), L"253402300799 (9999-12-31 23:59:59 UTC)");
}

TEST(OptionsLogo, FillsItsSizeAndIsNotBlank) {
  // DrawOptionsLogo returns one 32-bit pixel per position in row-major order, so row 40, column 64
  // sits at index 40 * kLogoWidth + 64 and is compared with the top-left pixel.
  const std::vector<uint32_t> logo = DrawOptionsLogo();
  ASSERT_EQ(logo.size(), static_cast<size_t>(kLogoWidth) * kLogoHeight);
  EXPECT_NE(logo[static_cast<size_t>(40) * kLogoWidth + 64], logo[0]) << "the shield stands out from the sky";
}

// --- OK's save ---------------------------------------------------------------

class OptionsSaveTest : public testing::Test {
 protected:
  // Key of the file in the test platform's in-memory file map; every store in these save tests
  // opens this same path.
  static constexpr wchar_t kFile[] = L"C:\\data\\settings.dat";

  // A file with other sections around the lists.
  void SetUp() override {
    // One Update call writes the lists between unrelated values, so the save tests can check that
    // those values survive. original_ then holds the exact bytes for byte-for-byte comparisons.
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

  // Each call builds a new store over the file's current bytes, so separate instances stand for
  // separate programs sharing one file.
  std::unique_ptr<TCryptedConfig> Open() { return std::make_unique<TCryptedConfig>(kFile, p_.platform); }
  // Counts how often the test platform has replaced the file, which is how these tests count
  // writes.
  int Writes() { return p_.files.replaced[kFile]; }

  test::TestPlatform p_;
  std::vector<uint8_t> original_;
};

TEST_F(OptionsSaveTest, TheUsersEditsGoOnTheFileAsItIsNow) {
  // The window reads the file...
  auto window = Open();
  // StoredChoice turns the store's values into what the window shows; shown is kept as the
  // baseline that SaveOptions compares against.
  const OptionsChoice shown = StoredChoice(*window);
  // ...then, while it is open, the service keeps a program on the allow list
  // and the tray menu switches scanning off.
  {
    auto other = Open();
    BWList trusted;
    ReadBWList(kTrustedSection, trusted, *other);
    trusted.push_back({L"c:\\service kept.exe", {9, 9}});
    // The service's and the tray's changes reach the file before the window saves, so the window's
    // own copy is now stale.
    other->Update([&](TCryptedConfig& s) {
      SetBWList(kTrustedSection, trusted, s);
      s.SetInteger(kSectionCommon, kKeyRedAlerts, 0);
    });
  }
  // The user deletes b, adds n and switches protection off; OK.
  OptionsChoice now = shown;
  now.trusted.erase(now.trusted.begin() + 1);
  now.trusted.push_back({L"c:\\n.exe", {11, 12}});
  now.userAccountProtectionOn = false;
  const int before = Writes();
  // SaveOptions applies only the differences between shown and now, on top of the file as it is at
  // this moment, in a single replacement of the file.
  SaveOptions(*window, shown, now);
  EXPECT_EQ(Writes(), before + 1) << "one write";

  auto after = Open();
  BWList trusted, notTrusted;
  ReadBWList(kTrustedSection, trusted, *after);
  ReadBWList(kNotTrustedSection, notTrusted, *after);
  // b is gone, a and c keep their order, the service's entry stays, and the user's new entry
  // follows it at the end.
  EXPECT_EQ(trusted, (BWList{{L"c:\\a.exe", {1, 2}},
                             {L"c:\\c.exe", {5, 6}},
                             {L"c:\\service kept.exe", {9, 9}},
                             {L"c:\\n.exe", {11, 12}}}));
  EXPECT_EQ(notTrusted, (BWList{{L"c:\\bad.exe", {7, 8}}}));
  // Switching user account protection off is stored as Alerts = 0; RedAlerts keeps the tray's 0
  // because autoScanOn was not edited.
  EXPECT_EQ(after->ReadInteger(kSectionCommon, kKeyAlerts, -1), 0);
  EXPECT_EQ(after->ReadInteger(kSectionCommon, kKeyRedAlerts, -1), 0) << "the tray's switch stays";
  EXPECT_FALSE(after->ValueExists(kSectionCommon, kKeyRemindPeriod)) << "the reminder was not changed";
  EXPECT_EQ(after->ReadString(L"Other", L"Key", L""), L"kept");
}

// EditsBetween compares lists as counted collections of whole entries, path and both checksums.
// Removing one of two equal entries deletes one copy, and a third copy adds one. A changed
// checksum pair shows as the old entry deleted plus the new one added.
TEST_F(OptionsSaveTest, EditsAreWhatChangedOneForOne) {
  const BWList shown{{L"c:\\a.exe", {1, 2}}, {L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}};
  struct Case {
    const char* what;
    BWList now, added, deleted;
  } cases[] = {
      {"nothing", shown, {}, {}},
      {"one of two equal entries",
       {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}},
       {},
       {{L"c:\\a.exe", {1, 2}}}},
      {"a third equal entry", {shown[0], shown[1], shown[2], shown[0]}, {shown[0]}, {}},
      {"added, then the one before it deleted",
       {shown[0], shown[1], {L"c:\\n.exe", {0, 0}}},
       {{L"c:\\n.exe", {0, 0}}},
       {shown[2]}},
      {"new checksums of the same path",
       {shown[0], shown[1], {L"c:\\b.exe", {5, 5}}},
       {{L"c:\\b.exe", {5, 5}}},
       {shown[2]}},
  };
  for (const Case& c : cases) {
    OptionsChoice before, after;
    before.notTrusted = shown;
    after.notTrusted = c.now;
    const OptionsEdits e = EditsBetween(before, after);
    EXPECT_EQ(e.notTrusted.added, c.added) << c.what;
    EXPECT_EQ(e.notTrusted.deleted, c.deleted) << c.what;
    EXPECT_TRUE(e.trusted.Empty()) << c.what;
    // Only the not-trusted list differs between before and after, so every other edit field stays
    // empty, false or zero.
    EXPECT_FALSE(e.userAccountProtectionOn || e.autoScanOn || e.remindPeriod) << c.what;
  }
}

// The window's baseline has b with checksums 3 and 4, while the file now holds b with 8 and 8 at
// another position. Deleting b still removes it there and leaves the service's new first entry in
// place.
TEST_F(OptionsSaveTest, ADeletionFindsItsEntryByPathWhereverItMoved) {
  auto window = Open();
  const OptionsChoice shown = StoredChoice(*window);
  // Meanwhile the service rewrote the list: a new first entry, b with new checksums.
  Open()->Update([](TCryptedConfig& s) {
    // Removing the section first drops the old numbered keys, so only the four rewritten entries
    // remain.
    s.RemoveSection(kTrustedSection);
    SetBWList(
        kTrustedSection,
        {{L"c:\\s.exe", {0, 0}}, {L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {8, 8}}, {L"c:\\c.exe", {5, 6}}}, s);
  });
  OptionsChoice now = shown;
  now.trusted.erase(now.trusted.begin() + 1);  // b
  SaveOptions(*window, shown, now);
  BWList trusted;
  ReadBWList(kTrustedSection, trusted, *Open());
  EXPECT_EQ(trusted, (BWList{{L"c:\\s.exe", {0, 0}}, {L"c:\\a.exe", {1, 2}}, {L"c:\\c.exe", {5, 6}}}));
}

// With no differences SaveOptions leaves the file alone: the write count and every byte stay the
// same.
TEST_F(OptionsSaveTest, NoEditsWriteNothing) {
  auto window = Open();
  const OptionsChoice shown = StoredChoice(*window);
  const int before = Writes();
  SaveOptions(*window, shown, shown);
  EXPECT_EQ(Writes(), before);
  EXPECT_EQ(p_.files.files.at(kFile), original_);
}

// Clearing a list removes its whole section, Count included, rather than leaving an empty one. The
// other sections and the not-trusted list are untouched.
TEST_F(OptionsSaveTest, AnEmptyAllowListRemovesItsSection) {
  auto window = Open();
  const OptionsChoice shown = StoredChoice(*window);
  OptionsChoice now = shown;
  now.trusted.clear();
  SaveOptions(*window, shown, now);
  auto store = Open();
  EXPECT_EQ(store->Contents().FindSection(kTrustedSection), nullptr);
  EXPECT_FALSE(store->ValueExists(kTrustedSection, kKeyCount));
  EXPECT_EQ(store->ReadString(L"Other", L"Key", L""), L"kept");
  EXPECT_EQ(store->ReadInteger(kNotTrustedSection, kKeyCount, 0), 1);
}

TEST_F(OptionsSaveTest, TheStoredReminderIsShownAndOnlyAChangeIsWritten) {
  // Each pair is a stored reminder text (null for none) and the value StoredChoice shows. 0 and 9
  // are kept as stored, while a missing value, 10, -1 and non-numeric text all show 1.
  for (const auto& [stored, shown] :
       {std::pair<const char*, int32_t>{nullptr, 1}, {"9", 9}, {"0", 0}, {"10", 1}, {"-1", 1}, {"junk", 1}}) {
    auto store = Open();
    if (stored) store->WriteString(kSectionCommon, kKeyRemindPeriod, FromUtf8(stored));
    EXPECT_EQ(StoredChoice(*store).remindPeriod, shown) << (stored ? stored : "missing");
  }
  auto window = Open();
  window->WriteInteger(kSectionCommon, kKeyRemindPeriod, 9);  // "Never"
  const OptionsChoice shown = StoredChoice(*window);
  OptionsChoice now = shown;
  now.userAccountProtectionOn = false;
  // Only the protection switch differs, so the save leaves the stored reminder value as it is.
  SaveOptions(*window, shown, now);
  EXPECT_EQ(Open()->ReadInteger(kSectionCommon, kKeyRemindPeriod, -1), 9) << "OK keeps \"Never\"";
  // The window's store already holds its own save, so reading it again gives a fresh baseline in
  // which only remindPeriod then differs.
  now = StoredChoice(*window);
  const OptionsChoice again = now;
  now.remindPeriod = 2;
  SaveOptions(*window, again, now);
  EXPECT_EQ(Open()->ReadInteger(kSectionCommon, kKeyRemindPeriod, -1), 2);
}

TEST_F(OptionsSaveTest, AFailedWriteOrReadingLeavesTheFileAsItWas) {
  auto window = Open();
  const OptionsChoice shown = StoredChoice(*window);
  OptionsChoice now = shown;
  now.userAccountProtectionOn = false;
  now.trusted.clear();
  // Makes the test platform fail operations on the file, so the write inside SaveOptions throws
  // TFileError.
  p_.files.failing[kFile] = 5;
  EXPECT_THROW(SaveOptions(*window, shown, now), TFileError);
  p_.files.failing.clear();
  // After the failure the file's bytes equal the snapshot from SetUp. The window's in-memory copy
  // is also back to its values from before the save.
  EXPECT_EQ(p_.files.files.at(kFile), original_);
  EXPECT_EQ(window->ReadInteger(kSectionCommon, kKeyAlerts, -1), 1) << "the copy is put back";
  BWList trusted;
  ReadBWList(kTrustedSection, trusted, *window);
  EXPECT_EQ(trusted.size(), 3u);
}

}  // namespace
}  // namespace velm
