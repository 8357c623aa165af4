/*
 * Checks that SplitLines breaks at CR LF, lone LF and lone CR alike, drops one trailing break (so
 * "\r\n" gives one empty line), keeps empty lines between breaks, and gives nothing for empty
 * text.
 */
#include <gtest/gtest.h>

#include "ui/TextLines.h"

namespace velm::ui {
namespace {

TEST(TextLinesTest, SplitsAtEveryKindOfLineBreak) {
  struct Case {
    std::wstring_view text;
    std::vector<std::wstring> lines;
  } cases[] = {
      {L"", {}},
      {L"one", {L"one"}},
      {L"one\r\ntwo", {L"one", L"two"}},
      {L"one\ntwo\rthree", {L"one", L"two", L"three"}},
      {L"one\r\n", {L"one"}},
      {L"one\r\n\r\ntwo", {L"one", L"", L"two"}},
      {L"\r\n", {L""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines);
}

}  // namespace
}  // namespace velm::ui
