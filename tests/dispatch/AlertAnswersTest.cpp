/*
 * These tests check how an alert's button and its two checkboxes map to the answer word and the
 * warning to show, and that each warning's text carries the expected wording. No dispatcher or
 * view is involved; only the answer functions are called.
 */
#include "client/alerts/AlertAnswers.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

// Continue with only the second flag set gives ALLOW_IT_ALWAYS. Once the third flag is set, the
// word is plain ALLOW_IT with W1. Cancel mirrors this with the flags swapped, giving
// DENY_IT_ALWAYS or W2.
TEST(PermissionAnswer, EveryRowOfTheTable) {
  using B = PermissionButton;
  using W = AlertWarning;
  struct Row {
    B button;
    bool allow, deny;
    W warning;
    std::u16string_view word;
  } rows[] = {
      {B::Continue, false, false, W::None, u"ALLOW_IT"},
      {B::Continue, true, false, W::None, u"ALLOW_IT_ALWAYS"},
      {B::Continue, false, true, W::W1, u"ALLOW_IT"},
      {B::Continue, true, true, W::W1, u"ALLOW_IT"},
      {B::Cancel, false, false, W::None, u"DENY_IT"},
      {B::Cancel, false, true, W::None, u"DENY_IT_ALWAYS"},
      {B::Cancel, true, false, W::W2, u"DENY_IT"},
      {B::Cancel, true, true, W::W2, u"DENY_IT"},
  };
  for (const auto& r : rows) {
    const auto a = PermissionAnswer(r.button, r.allow, r.deny);
    EXPECT_EQ(a.warning, r.warning);
    EXPECT_EQ(a.word, r.word);
  }
}

// Kill with true gives DENY_IT_ALWAYS and no warning. DoNothing with true still gives
// ALLOW_IT_ALWAYS, but adds W3.
TEST(MalwareAnswer, EveryRowOfTheTable) {
  using B = MalwareButton;
  EXPECT_EQ(MalwareAnswer(B::Kill, false).word, u"DENY_IT");
  EXPECT_EQ(MalwareAnswer(B::Kill, true).word, u"DENY_IT_ALWAYS");
  EXPECT_EQ(MalwareAnswer(B::Kill, true).warning, AlertWarning::None);
  EXPECT_EQ(MalwareAnswer(B::DoNothing, false).word, u"ALLOW_IT");
  EXPECT_EQ(MalwareAnswer(B::DoNothing, false).warning, AlertWarning::None);
  EXPECT_EQ(MalwareAnswer(B::DoNothing, true).warning, AlertWarning::W3);
  EXPECT_EQ(MalwareAnswer(B::DoNothing, true).word, u"ALLOW_IT_ALWAYS");
}

TEST(WarningText, TypographicQuotesAroundButtonNames) {
  EXPECT_NE(WarningText(AlertWarning::W1).find(u"\u201CContinue\u201D which ALLOWS"),
            std::u16string_view::npos);
  EXPECT_NE(WarningText(AlertWarning::W2).find(u"\u201CCancel\u201D which DENIES"),
            std::u16string_view::npos);
  EXPECT_TRUE(WarningText(AlertWarning::W3).ends_with(u"leave this program untouched?"));
}

}  // namespace
}  // namespace velm
