// The update wizard's run without a mouse, end to end: the real client, the
// wizard opened through the tray menu and started by Enter, WinINet pointed at
// the local update server. On the progress, completed and error pages the Tab
// walk holds every control the user can act on, in reading order (Shift+Tab
// the reverse), the focus never stays on a control that hid or went grey, and
// a screen reader reads every control with its name and role.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "client/database/Database.h"
#include "client/database/DbSignature.h"
#include "client/database/UpdateWizard.h"
#include "testbed/harness/UpdateClientSuite.h"
#include "testbed/uidriver/LayoutCheck.h"
#include "testbed/uidriver/UiDriver.h"
#include "tests/a11y/A11yChecks.h"
#include "tools/velmdb/DatabaseWriter.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;
namespace texts = update_texts;
using namespace a11y;

constexpr wchar_t kWizard[] = L"Database Update Wizard";

std::string MakeDatabase(uint32_t seed, int32_t rows = 300) {
  dbwriter::DatabasePlan plan;
  plan.tableData = dbwriter::GenerateThreatTableData(rows, seed);
  const auto bytes = dbwriter::BuildDatabase(plan, kDatabasePassPhrase);
  return std::string(bytes.begin(), bytes.end());
}

// The page on screen, by the text that marks it; -1 while none shows.
int VisiblePage(HWND wizard) {
  const std::wstring_view marks[] = {texts::kWelcome, texts::kPatient, texts::kCompleted, texts::kError};
  for (int page = 0; page < 4; ++page) {
    HWND mark = ud::FindChildByText(wizard, std::wstring(marks[page]));
    if (mark && ud::IsVisible(mark)) return page;
  }
  return -1;
}

HWND ChildOfClass(HWND window, const wchar_t* className) {
  for (const auto& c : ud::Children(window))
    if (_wcsicmp(c.className.c_str(), className) == 0) return c.hwnd;
  return nullptr;
}

// What every page shows besides its own texts: the artwork (decoration,
// hidden from readers), the pages' panels and the two buttons.
std::map<std::wstring, Expected> WizardTable(std::initializer_list<std::pair<const std::wstring, Expected>> page) {
  std::map<std::wstring, Expected> table = {
      {L"<VelmImage>", {L"", ROLE_SYSTEM_GRAPHIC}},
      {L"<VelmPanel>", {L"", ROLE_SYSTEM_CLIENT}},
      {L"&Next >", PushButton(L"Next >")},
      {L"&Cancel", PushButton(L"Cancel")},
      {L"&Close", PushButton(L"Close")},
  };
  table.insert(page);
  return table;
}

// The focus is on a control the user sees and can use, inside the wizard.
bool FocusIsUsable(HWND wizard) {
  const HWND focus = ud::FocusOf(wizard);
  return focus && ::IsChild(wizard, focus) && ud::IsVisible(focus) && ::IsWindowEnabled(focus);
}

class UpdateWizardKeyboardTest : public UpdateClientSuite {
 protected:
  static void SetUpTestSuite() { StartUpdateSuite(L"a11y-update", true); }
  static void TearDownTestSuite() { EndUpdateSuite(); }

  void TearDown() override {
    if (HWND wizard = client_->Window(kWizard, true)) {
      ud::PressKey(wizard, VK_ESCAPE);
      ud::WaitUntilHidden(wizard, 3000);
    }
    // A cancelled run winds down before the next case starts its own.
    EXPECT_TRUE(WaitUntil(
        [] {
          const auto names = DataNames();
          return std::none_of(names.begin(), names.end(),
                              [](const std::string& n) { return n.rfind("~velm-update-", 0) == 0; });
        },
        15000));
    UpdateClientSuite::TearDown();
  }

  static void InstallSigned(const std::string& database) {
    WriteData("database.db", database);
    WriteData("database.db.sig", SignTestDatabase(database, NextTestVersion()));
  }

  // Opens the wizard through the tray menu and starts the run by Enter on
  // Next, which has the focus when the wizard opens.
  HWND OpenAndStartByEnter() {
    EXPECT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::OnlineUpdate));
    HWND wizard = client_->WaitForVisible(kWizard, 10000);
    if (!wizard) {
      ADD_FAILURE() << "no wizard";
      return nullptr;
    }
    ::SetForegroundWindow(wizard);
    HWND next = Shown(wizard, L"&Next >");
    EXPECT_TRUE(WaitUntil([&] { return ud::FocusOf(wizard) == next; }, 5000)) << "Next has not the focus";
    ud::PressKey(wizard, VK_RETURN);
    return wizard;
  }

  static bool WaitForPage(HWND wizard, int page, DWORD timeoutMs = 20000) {
    return WaitUntil([&] { return VisiblePage(wizard) == page; }, timeoutMs);
  }

  // Starts the run by Enter, puts the focus in the log while the transfer
  // runs, and waits for the run's last page; returns its Close button once the
  // focus has moved there from the hidden log, or nullptr after a failure.
  HWND CloseAfterTheRunEndsWithTheFocusInTheLog(HWND& wizard, int lastPage) {
    wizard = OpenAndStartByEnter();
    if (!wizard) return nullptr;
    if (!WaitForPage(wizard, 1, 5000)) {
      ADD_FAILURE() << "page " << VisiblePage(wizard);
      return nullptr;
    }
    if (!TabTo(wizard, ChildOfClass(wizard, L"Edit")) || VisiblePage(wizard) != 1) {
      ADD_FAILURE() << "the run ended before the focus was on the log";
      return nullptr;
    }
    if (!WaitForPage(wizard, lastPage)) {
      ADD_FAILURE() << "page " << VisiblePage(wizard);
      return nullptr;
    }
    HWND close = Shown(wizard, L"&Close");
    EXPECT_NE(close, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return ud::FocusOf(wizard) == close; }, 5000))
        << "the focus stayed on a hidden control: " << Narrow(Named(ud::FocusOf(wizard)));
    return close;
  }

  static bool WaitForLogLine(HWND wizard, const std::wstring& line) {
    return WaitUntil(
        [&] { return ud::Text(ChildOfClass(wizard, L"Edit")).find(line) != std::wstring::npos; }, 15000);
  }
};

// The progress page while a slow transfer runs: Next greys and hands the
// focus to Cancel; the log and Cancel are the walk; the bar and the log read
// with names of their own.
TEST_F(UpdateWizardKeyboardTest, TheProgressPageIsWalkedAndReadWhileTheRunGoesOn) {
  InstallSigned(MakeDatabase(1));
  const std::string slow = MakeDatabase(3, 20000);
  server_->SetList("b.db|");
  server_->SetFile("b.db", slow);
  server_->SetFaults("b.db drip:" + std::to_string(std::max<size_t>(slow.size() / 200, 512)) + ":200");

  HWND wizard = OpenAndStartByEnter();
  ASSERT_NE(wizard, nullptr);
  ASSERT_TRUE(WaitForPage(wizard, 1, 5000)) << "page " << VisiblePage(wizard);
  HWND cancel = Shown(wizard, L"&Cancel");
  HWND next = ud::FindChildByText(wizard, L"&Next >");
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return ud::FocusOf(wizard) == cancel; }, 5000))
      << "the focus went with the greyed Next: " << Narrow(Named(ud::FocusOf(wizard)));
  ASSERT_TRUE(WaitForLogLine(wizard, L"Downloading file b.db..."));

  HWND log = ChildOfClass(wizard, L"Edit");
  ExpectTabWalk(wizard, log, {L"<Edit>", L"&Cancel"});
  ExpectUniqueAccessKeys(wizard);
  ExpectScreenReaderTable(wizard, WizardTable({
                                      {std::wstring(texts::kPatient), Text(texts::kPatient)},
                                      {L"<msctls_progress32>", {L"Update progress", ROLE_SYSTEM_PROGRESSBAR}},
                                      {L"<Edit>", {L"Update log", ROLE_SYSTEM_TEXT}},
                                  }));
  EXPECT_NE(ud::ReadAccessible(next).state & STATE_SYSTEM_UNAVAILABLE, 0) << "the greyed Next reads as unavailable";
  const ud::AccessibleInfo logRead = ud::ReadAccessible(log);
  EXPECT_NE(logRead.state & STATE_SYSTEM_READONLY, 0);
  EXPECT_NE(logRead.value.find(L"Downloading file b.db..."), std::wstring::npos)
      << "the lines are the log's value: " << Narrow(logRead.value);
  // The bar reads its position as a percentage (it moves on while it is read).
  const std::wstring barValue = ud::ReadAccessible(ChildOfClass(wizard, L"msctls_progress32")).value;
  EXPECT_TRUE(barValue.size() >= 2 && barValue.size() <= 4 && barValue.back() == L'%' &&
              std::all_of(barValue.begin(), barValue.end() - 1, [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
      << "the bar reads \"" << Narrow(barValue) << "\"";
  ASSERT_TRUE(TabTo(wizard, log));
  ::Sleep(300);  // the caret and focus painted before the picture is taken
  SaveScreenshot(wizard, L"update-wizard-progress-focus");
  const auto problems = ud::LayoutProblems(wizard, 96);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  ASSERT_EQ(VisiblePage(wizard), 1) << "the run ended before the page was checked";

  ud::PressKey(wizard, VK_ESCAPE);
  EXPECT_TRUE(ud::WaitUntilHidden(wizard, 3000)) << "Esc cancels the run";
}

// The user reads the log when the run ends: the completion page takes the
// focus to Close, its only stop, and reads the version now in place as shown.
// After "You have the latest update!" the focus is back on Close as well.
TEST_F(UpdateWizardKeyboardTest, TheCompletedPageTakesTheFocusFromTheLogAndReadsTheVersionAsShown) {
  InstallSigned(MakeDatabase(1));
  const std::string fresh = MakeDatabase(4, 20000);
  server_->SetList("a.db|");
  const uint64_t version = server_->SetFile("a.db", fresh);
  // Fifty pieces, 200 ms apart: time to reach the log before the run ends.
  server_->SetFaults("a.db drip:" + std::to_string(std::max<size_t>(fresh.size() / 50, 512)) + ":200");

  HWND wizard = nullptr;
  HWND close = CloseAfterTheRunEndsWithTheFocusInTheLog(wizard, 2);
  ASSERT_NE(close, nullptr);

  const std::wstring versionLine = InstalledDatabaseText(version, DbVersionDate(version));
  ExpectTabWalk(wizard, close, {L"&Close"});
  ExpectUniqueAccessKeys(wizard);
  ExpectScreenReaderTable(wizard, WizardTable({
                                      {std::wstring(texts::kCompleted), Text(texts::kCompleted)},
                                      {std::wstring(texts::kClickClose), Text(texts::kClickClose)},
                                      {versionLine, Text(versionLine)},
                                  }));
  HWND line = ud::FindChildByText(wizard, versionLine);
  ASSERT_NE(line, nullptr) << "no line " << Narrow(versionLine);
  EXPECT_EQ(ud::ReadAccessible(line).name, ud::Text(line)) << "read as shown";
  ::Sleep(300);
  SaveScreenshot(wizard, L"update-wizard-completed-focus");
  const auto problems = ud::LayoutProblems(wizard, 96);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  ud::PressKey(wizard, VK_RETURN);  // Close, which has the focus
  ASSERT_TRUE(ud::WaitUntilHidden(wizard, 3000)) << "Enter on Close closes";

  // Nothing newer: the message box first, then the completion page.
  server_->SetList("");
  wizard = OpenAndStartByEnter();
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(ud::AnswerMessageBox(L"Velm Alert", L"OK", 15000), std::wstring(texts::kLatestUpdate));
  ASSERT_TRUE(WaitForPage(wizard, 2, 5000)) << "page " << VisiblePage(wizard);
  close = Shown(wizard, L"&Close");
  EXPECT_TRUE(WaitUntil([&] { return ud::FocusOf(wizard) == close; }, 5000))
      << "after the message box: " << Narrow(Named(ud::FocusOf(wizard)));
  ExpectTabWalk(wizard, close, {L"&Close"});
}

// A run that fails while the user reads the log: the error page takes the
// focus to Close, its only stop, and every text on it reads as shown.
TEST_F(UpdateWizardKeyboardTest, TheErrorPageTakesTheFocusFromTheLogAndReadsEveryText) {
  InstallSigned(MakeDatabase(1));
  const std::string first = MakeDatabase(5, 20000);
  server_->SetList("a.db|b.db|");
  server_->SetFile("a.db", first);
  server_->SetFile("b.db", MakeDatabase(6));
  // a arrives in fifty pieces (time to reach the log), then b is missing.
  server_->SetFaults("a.db drip:" + std::to_string(std::max<size_t>(first.size() / 50, 512)) + ":200\nb.db 404");

  HWND wizard = nullptr;
  HWND close = CloseAfterTheRunEndsWithTheFocusInTheLog(wizard, 3);
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(FocusIsUsable(wizard));

  ExpectTabWalk(wizard, close, {L"&Close"});
  ExpectUniqueAccessKeys(wizard);
  ExpectScreenReaderTable(wizard, WizardTable({
                                      {std::wstring(texts::kError), Text(texts::kError)},
                                      {std::wstring(texts::kTryAgain), Text(texts::kTryAgain)},
                                      {std::wstring(texts::kBeforeSupport), Text(texts::kBeforeSupport)},
                                      {std::wstring(texts::kCheckConnection), Text(texts::kCheckConnection)},
                                      {std::wstring(texts::kCheckFirewall), Text(texts::kCheckFirewall)},
                                  }));
  ::Sleep(300);
  SaveScreenshot(wizard, L"update-wizard-error-focus");
  const auto problems = ud::LayoutProblems(wizard, 96);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  ud::PressKey(wizard, VK_ESCAPE);
  EXPECT_TRUE(ud::WaitUntilHidden(wizard, 3000)) << "Esc closes the error page";
}

}  // namespace
}  // namespace velm::test
