// The wizard's window without a network: its pages after each hook of the
// update thread, what a run's end sends and stores, and a layout in which no
// text is cut off by its control.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <thread>

#include "client/database/Database.h"
#include "client/database/InetUpdate.h"
#include "client/database/UpdateFormUnit.h"
#include "client/settings/CryptedConfig.h"
#include "testbed/support/TestSupport.h"
#include "testbed/uidriver/UiDriver.h"
#include "tools/velmdb/DatabaseWriter.h"
#include "tests/ui/UiTestSupport.h"

namespace velm {
namespace {

using ui::test::PumpUntil;

class UpdateFormTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"velm-updateform-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    ::DeleteFileW((folder_ + L"settings.dat").c_str());
    config_ = std::make_unique<TCryptedConfig>(folder_ + L"settings.dat");
    form_ = std::make_unique<TUpdateForm>(
        *config_, [this](std::u16string_view word) { sent_.emplace_back(word); }, folder_);
  }
  void TearDown() override {
    form_.reset();
    // Runs that Next started end (no server answers) before the application goes.
    EXPECT_TRUE(PumpUntil(
        app(), [] { return TInetUpdateThread::WaitUntilNoRun(std::chrono::milliseconds(0)); }, 60000));
    config_.reset();
    ::DeleteFileW((folder_ + L"settings.dat").c_str());
    ::RemoveDirectoryW(folder_.c_str());
    UiTest::TearDown();
  }

  // The window's controls as a user finds them, by what they show.
  template <class T>
  T& Control(std::wstring_view text) {
    return ui::test::ControlByText<T>(form_->Handle(), text, false);
  }
  ui::Button& Button(std::wstring_view text) { return Control<ui::Button>(text); }
  bool HasButton(std::wstring_view text) {
    for (const ui::Button* button : ui::test::ControlsOf<ui::Button>(form_->Handle(), false))
      if (button->Text() == text) return true;
    return false;
  }
  template <class T>
  T& Only() {
    return ui::test::OnlyControl<T>(form_->Handle(), false);
  }
  // The page in front, by the heading it shows; -1 for none.
  int Page() {
    const std::wstring_view headings[] = {update_texts::kWelcome, update_texts::kPatient,
                                          update_texts::kCompleted, update_texts::kError};
    for (int page = 0; page < 4; ++page)
      for (const ui::Label* label : ui::test::ControlsOf<ui::Label>(form_->Handle()))
        if (label->Text() == headings[page]) return page;
    return -1;
  }
  bool NextShows() { return Button(L"&Next >").Visible(); }
  void Next() { Button(L"&Next >").Click(); }
  void Cancel() { Button(L"&Cancel").Click(); }

  std::wstring folder_;
  std::unique_ptr<TCryptedConfig> config_;
  std::unique_ptr<TUpdateForm> form_;
  std::vector<std::u16string> sent_;
};

TEST_F(UpdateFormTest, WindowAndControlsAsDesigned) {
  TUpdateForm& f = *form_;
  EXPECT_EQ(f.Caption(), L"Database Update Wizard");
  RECT client{};
  ::GetClientRect(f.Handle(), &client);
  EXPECT_EQ(client.right, 500);
  EXPECT_EQ(client.bottom, 282);
  EXPECT_FALSE(::GetWindowLongPtrW(f.Handle(), GWL_STYLE) & WS_THICKFRAME) << "no resizing";
  const ui::Notebook& notebook = Only<ui::Notebook>();
  EXPECT_EQ(notebook.PageCount(), 4);
  EXPECT_EQ(notebook.PageName(3), L"Error");
  EXPECT_EQ(notebook.DesignBounds(), (ui::Bounds{160, 8, 329, 217}));
  EXPECT_EQ(Only<ui::ProgressBar>().Maximum(), 100);
  EXPECT_TRUE(HasButton(L"&Cancel"));
  EXPECT_TRUE(HasButton(L"&Next >"));
  EXPECT_NO_THROW(Control<ui::Label>(
      L"Please click Close and try running the Update Wizard again in several minutes. \r\n If you can't "
      L"update Velmora for more than 12 hours, contact our support team."));
  EXPECT_EQ(Control<ui::Label>(update_texts::kWelcome).Font().face, L"Segoe UI");
  EXPECT_EQ(Control<ui::Label>(update_texts::kCompleted).Font().face, L"MS Sans Serif");
  EXPECT_TRUE(
      HasStyle(Control<ui::Label>(L"An error occurred while updating the spyware database.").Font().style,
               ui::FontStyle::Bold))
      << "the error heading, spelled right";
  EXPECT_FALSE(Only<ui::Image>().Empty()) << "the side picture is drawn";
}

TEST_F(UpdateFormTest, StatusLinesAndOneProgressLineInTheLog) {
  TUpdateForm& f = *form_;
  f.ShowWizard();
  f.AddStatusLine(L"Resolving host name");
  f.AddStatusLine(L"Connecting to server");
  for (int32_t at = 0; at <= 1000; at += 100) f.ShowProgress(L"Downloading file b.db...", at, 1000);
  EXPECT_EQ(Only<ui::ProgressBar>().Position(), 100);
  f.ShowProgress(L"Downloading file b.db...", 333, 1000);
  EXPECT_EQ(Only<ui::ProgressBar>().Position(), 33);
  f.AddStatusLine(L"Closing connection");
  EXPECT_EQ(Only<ui::Memo>().Lines(),
            (std::vector<std::wstring>{L"Resolving host name", L"Downloading file b.db...",
                                       L"Closing connection"}));
}

TEST_F(UpdateFormTest, ARunsEndPerNotice) {
  TUpdateForm& f = *form_;
  f.ShowWizard();

  // Failure: the error page, nothing sent or stored.
  f.UpdateFinished(false, true);
  EXPECT_EQ(Page(), 3);
  EXPECT_FALSE(NextShows());
  EXPECT_TRUE(HasButton(L"&Close"));
  f.UpdateFinished(false, true);  // the run's last notice repeats it
  EXPECT_EQ(Page(), 3);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(config_->ValueExists(kSectionCommon, kKeyLastUpdate));

  // Shown again: the welcome page, a clean log and bar.
  f.Hide();
  f.ShowWizard();
  EXPECT_EQ(Page(), 0);
  EXPECT_TRUE(NextShows());
  EXPECT_TRUE(Button(L"&Next >").Enabled());
  EXPECT_TRUE(HasButton(L"&Cancel"));
  EXPECT_EQ(Only<ui::Memo>().LineCount(), 0u);
  EXPECT_EQ(Only<ui::ProgressBar>().Position(), 0);

  // No update: the box, then the completion page; nothing sent or stored.
  std::wstring boxText;
  std::thread answer([&] { boxText = ui_driver::AnswerMessageBox(L"Velm Alert", L"OK", 5000); });
  f.UpdateFinished(true, false);
  answer.join();
  EXPECT_EQ(boxText, L"You have the latest update!");
  EXPECT_EQ(Page(), 2);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(config_->ValueExists(kSectionCommon, kKeyLastUpdate));

  // Success: DB_UPDATED once and LastUpdate stored, which the next request sends.
  f.Hide();
  f.ShowWizard();
  const double before = config_->Now();
  f.DatabaseChanged();  // the run's notice that database.db changed comes first
  f.UpdateFinished(false, false);
  EXPECT_EQ(Page(), 2);
  EXPECT_EQ(sent_, std::vector<std::u16string>{u"DB_UPDATED"});
  TCryptedConfig reread(folder_ + L"settings.dat");
  ASSERT_TRUE(reread.ValueExists(kSectionCommon, kKeyLastUpdate)) << "written to the file at once";
  EXPECT_NEAR(reread.ReadDateTime(kSectionCommon, kKeyLastUpdate, 0), before, 2.0 / 86400);
  EXPECT_EQ(f.MakeStr(), L"&user_date=" + UserDateText(reread.LastUpdate()));
}

std::string RealDatabase(uint32_t seed) {
  dbwriter::DatabasePlan plan;
  plan.tableData = dbwriter::GenerateThreatTableData(20, seed);
  const dbwriter::Bytes bytes = dbwriter::BuildDatabase(plan, kDatabasePassPhrase);
  return std::string(bytes.begin(), bytes.end());
}

// Next backs up database.db only when it loads; a database that does not load
// leaves the last backup that did.
TEST_F(UpdateFormTest, NextBacksUpOnlyADatabaseThatLoads) {
  TUpdateForm& f = *form_;
  const std::wstring database = folder_ + L"database.db", backup = folder_ + L"db_backup.db";
  const std::string good = RealDatabase(1), newer = RealDatabase(2);
  ASSERT_FALSE(CheckDatabaseBytes(std::span(reinterpret_cast<const uint8_t*>(good.data()), good.size())));
  ASSERT_TRUE(test::WriteFileBytes(database, good));
  f.ShowWizard();
  Next();
  EXPECT_TRUE(test::ReadFileBytes(backup) == good) << "a database that loads is backed up";

  // An earlier run put a file in place that does not load.
  const std::string broken = "not a threat database";
  ASSERT_TRUE(test::WriteFileBytes(database, broken));
  Cancel();
  f.ShowWizard();
  Next();
  EXPECT_TRUE(test::ReadFileBytes(backup) == good) << "the good backup was replaced";
  EXPECT_EQ(test::ReadFileBytes(database), broken);

  ASSERT_TRUE(test::WriteFileBytes(database, newer));
  Cancel();
  f.ShowWizard();
  Next();
  EXPECT_TRUE(test::ReadFileBytes(backup) == newer);
  Cancel();
  form_.reset();  // the runs stop at their next cancel check and reach no window
  ::DeleteFileW(database.c_str());
  ::DeleteFileW(backup.c_str());
}

// A run the pages no longer show (the window was hidden and shown again and
// Next pressed) stores its result but leaves the new run's pages alone, so
// Close still belongs to the new run.
TEST_F(UpdateFormTest, ASupersededRunLeavesThePagesOfTheNewRun) {
  TUpdateForm& f = *form_;
  f.ShowWizard();
  Next();  // run 1
  Cancel();
  f.ShowWizard();
  f.RunFinished(1, false, true);  // run 1 ends while the new showing is at its welcome page
  EXPECT_EQ(Page(), 0);
  EXPECT_TRUE(NextShows());
  EXPECT_TRUE(HasButton(L"&Cancel"));

  Next();  // run 2
  EXPECT_EQ(Page(), 1) << "the progress page";
  EXPECT_TRUE(NextShows());
  EXPECT_FALSE(Button(L"&Next >").Enabled()) << "Next stays in view, greyed";
  const double before = config_->Now();
  f.RunFinished(1, false, false);  // run 1's success, after its file went in
  EXPECT_EQ(Page(), 1) << "the new run's progress page was flipped";
  EXPECT_TRUE(HasButton(L"&Cancel"));
  EXPECT_FALSE(f.QueryCancel()) << "run 2 goes on";
  TCryptedConfig reread(folder_ + L"settings.dat");
  ASSERT_TRUE(reread.ValueExists(kSectionCommon, kKeyLastUpdate)) << "run 1's result is stored";
  EXPECT_NEAR(reread.ReadDateTime(kSectionCommon, kKeyLastUpdate, 0), before, 2.0 / 86400);

  f.RunFinished(2, false, true);  // run 2's own end shows
  EXPECT_EQ(Page(), 3);
  EXPECT_TRUE(HasButton(L"&Close"));
  form_.reset();
  ::DeleteFileW((folder_ + L"db_backup.db").c_str());
}

// The client's main window is hidden: the wizard is centred on the work area
// of the monitor with the mouse, not over that window.
TEST_F(UpdateFormTest, TheWizardOpensCentredOnTheWorkAreaNotOverTheHiddenMainWindow) {
  ui::Form main({.caption = L"Velm Client", .clientWidth = 1, .clientHeight = 1});
  ::SetWindowPos(main.Handle(), nullptr, 0, 0, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
  app().SetMainForm(&main);
  POINT cursor{};
  ASSERT_TRUE(::GetCursorPos(&cursor));
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info));
  form_->ShowWizard();
  RECT r{};
  ::GetWindowRect(form_->Handle(), &r);
  const RECT& work = info.rcWork;
  EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((r.top + r.bottom) / 2, (work.top + work.bottom) / 2, 1);
  form_->Hide();
  app().SetMainForm(nullptr);
}

TEST_F(UpdateFormTest, CancelAndTheCloseBoxHideTheWindowAndStopTheRun) {
  TUpdateForm& f = *form_;
  for (const bool closeBox : {false, true}) {
    f.ShowWizard();
    Next();  // a run starts
    EXPECT_FALSE(f.QueryCancel());
    if (closeBox) {
      ::SendMessageW(f.Handle(), WM_CLOSE, 0, 0);
    } else {
      Cancel();
    }
    EXPECT_FALSE(f.Visible());
    EXPECT_TRUE(f.QueryCancel());
  }
}

// Every visible text fits its control (each label wraps within its width),
// no two texts of a page overlap, and every label stays inside its page; at
// 96 DPI and after a move to a 144 DPI monitor.
void ExpectReadablePages(TUpdateForm& f) {
  ui::Notebook& notebook = ui::test::OnlyControl<ui::Notebook>(f.Handle(), false);
  RECT pageArea{};
  ::GetClientRect(notebook.Handle(), &pageArea);
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    notebook.SetPageIndex(page);
    std::vector<RECT> placed;
    for (ui::Control* control : notebook.Page(page).Children()) {
      auto* label = dynamic_cast<ui::Label*>(control);
      if (!label || !label->Visible()) continue;
      SCOPED_TRACE(ui::test::Narrow(label->Text()));
      RECT client{};
      ::GetClientRect(label->Handle(), &client);
      const std::wstring text = label->Text();
      HDC dc = ::GetDC(label->Handle());
      HGDIOBJ old = ::SelectObject(dc, label->FontHandle());
      RECT need{0, 0, client.right, 0};
      ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
                  DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK);
      ::SelectObject(dc, old);
      ::ReleaseDC(label->Handle(), dc);
      EXPECT_LE(need.bottom, client.bottom);
      EXPECT_LE(need.right, client.right);
      RECT r{};
      ::GetWindowRect(label->Handle(), &r);
      ::MapWindowPoints(nullptr, notebook.Handle(), reinterpret_cast<POINT*>(&r), 2);
      EXPECT_LE(r.right, pageArea.right);
      EXPECT_LE(r.bottom, pageArea.bottom);
      for (const RECT& other : placed) {
        RECT both{};
        EXPECT_FALSE(::IntersectRect(&both, &r, &other)) << "overlaps a label above it";
      }
      placed.push_back(r);
    }
  }
}

// The error page says what kind of failure it was: advice on the connection
// only after a network failure; a refused download was not verified and the
// database kept; a name in the way is named. Each readable, none cut off.
TEST_F(UpdateFormTest, TheErrorPageSaysWhyTheRunFailed) {
  TUpdateForm& f = *form_;
  f.ShowWizard();
  const auto advice = [&] { return Control<ui::Label>(update_texts::kCheckConnection).Visible(); };
  f.UpdateFinished(false, true);  // the run the pages show becomes run 1
  EXPECT_EQ(Page(), 3);
  EXPECT_TRUE(Control<ui::Label>(update_texts::kTryAgain).Visible());
  EXPECT_TRUE(advice());

  f.RunFinished(1, false, true, UpdateFailure::Refused, L"File request a failed: refused: the signature does not verify");
  EXPECT_EQ(Page(), 3);
  EXPECT_TRUE(Control<ui::Label>(update_texts::kNotVerified).Visible());
  EXPECT_FALSE(advice()) << "network advice after a refused download";
  {
    SCOPED_TRACE("refused");
    ExpectReadablePages(f);
  }
  const std::wstring blocked =
      L"Update not put in place: a folder named " + folder_ + L"database.db.sig is in the way of the database's signature";
  f.RunFinished(1, false, true, UpdateFailure::DataFolder, blocked);
  EXPECT_TRUE(Control<ui::Label>(blocked).Visible());
  EXPECT_FALSE(advice());
  {
    SCOPED_TRACE("data folder");
    ExpectReadablePages(f);
  }
  // A network failure brings the advice back.
  f.RunFinished(1, false, true, UpdateFailure::Network, L"List request failed");
  EXPECT_TRUE(Control<ui::Label>(update_texts::kTryAgain).Visible());
  EXPECT_TRUE(advice());
  EXPECT_TRUE(sent_.empty());
}

TEST_F(UpdateFormTest, NoTextIsCutOffOrOverlapsOnAnyPage) {
  form_->ShowWizard();
  {
    SCOPED_TRACE("96 DPI");
    ExpectReadablePages(*form_);
  }
  RECT suggested{0, 0, 900, 600};
  ::SendMessageW(form_->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  ASSERT_EQ(form_->DpiValue(), 144u);
  SCOPED_TRACE("144 DPI");
  ExpectReadablePages(*form_);
}

}  // namespace
}  // namespace velm
