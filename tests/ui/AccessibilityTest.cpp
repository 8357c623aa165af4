// What a screen reader is told, as plain data: role numbers, names without
// access-key marks, captions, and access keys unique within a window.
#include "ui/Accessibility.h"

#include <gtest/gtest.h>

#include <climits>

namespace velm::ui {
namespace {

// Pins each role to its number, so changing the enum cannot change what a screen reader receives.
TEST(AccessibleRoles, EachKindHasTheSystemsRoleNumber) {
  const struct {
    AccessibleRole role;
    long number;
  } cases[] = {
      {AccessibleRole::Standard, 0},       {AccessibleRole::Window, 0x09},     {AccessibleRole::Dialog, 0x12},
      {AccessibleRole::Grouping, 0x14},    {AccessibleRole::StatusBar, 0x17},  {AccessibleRole::Link, 0x1e},
      {AccessibleRole::List, 0x21},        {AccessibleRole::Graphic, 0x28},    {AccessibleRole::StaticText, 0x29},
      {AccessibleRole::Text, 0x2a},        {AccessibleRole::PushButton, 0x2b}, {AccessibleRole::CheckBox, 0x2c},
      {AccessibleRole::RadioButton, 0x2d}, {AccessibleRole::ComboBox, 0x2e},   {AccessibleRole::ProgressBar, 0x30},
      {AccessibleRole::PageTabList, 0x3c},
  };
  for (const auto& c : cases) EXPECT_EQ(RoleNumber(c.role), c.number) << static_cast<int>(c.role);
}

// A single & marks the next character as the access key, which is upper-cased ('n' gives 'N'). A
// doubled && reads as one literal &, and a trailing & is dropped without giving a key.
TEST(AccessKeys, MarksAreRemovedAndTheKeyIsFound) {
  const struct {
    std::wstring_view text;
    std::wstring_view read;
    std::optional<wchar_t> key;
  } cases[] = {
      {L"&Continue", L"Continue", L'C'},
      {L"Ca&ncel", L"Cancel", L'N'},
      {L"Save && &quit", L"Save & quit", L'Q'},
      {L"Fish && chips", L"Fish & chips", std::nullopt},
      {L"Trailing &", L"Trailing ", std::nullopt},
      {L"", L"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutAccessKey(c.text), c.read);
    EXPECT_EQ(AccessKeyOf(c.text), c.key);
  }
}

TEST(AccessKeys, ProblemsNameSharedAndMissingKeys) {
  EXPECT_TRUE(AccessKeyProblems({L"&Continue", L"Ca&ncel", L"Always &allow", L"Always &deny"}).empty());
  // Keys are compared regardless of case: &Continue and &cancel both use C. Names are quoted
  // without their marks, a shared key is reported before a missing one, and a text without & is
  // reported as having none.
  const auto problems = AccessKeyProblems({L"&Continue", L"&cancel", L"Help"});
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], L"\"cancel\" and \"Continue\" share the access key C");
  EXPECT_EQ(problems[1], L"\"Help\" has no access key");
}

TEST(AccessibleNames, ACaptionGoesBeforeTheText) {
  EXPECT_EQ(CaptionedName(L"Publisher", L"Acme (not verified)"), L"Publisher: Acme (not verified)");
  // An empty caption gives the text alone, with no colon.
  EXPECT_EQ(CaptionedName(L"", L"Verified publisher: Acme"), L"Verified publisher: Acme");
}

TEST(AccessibleValues, ABarReadsTheRoundedPercentageOfItsRange) {
  const struct {
    int position, minimum, maximum;
    const wchar_t* read;
  } cases[] = {
      {0, 0, 100, L"0%"},         {45, 0, 100, L"45%"},   {100, 0, 100, L"100%"},
      {1, 0, 3, L"33%"},          {2, 0, 3, L"67%"},      {15, 10, 20, L"50%"},
      {-5, 0, 100, L"0%"},        {250, 0, 100, L"100%"}, {7, 5, 5, L"0%"},
      {INT_MAX, INT_MIN, INT_MAX, L"100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentText(c.position, c.minimum, c.maximum), c.read) << c.position << " of " << c.minimum << ".."
                                                                       << c.maximum;
  }
}

}  // namespace
}  // namespace velm::ui
