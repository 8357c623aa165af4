// The update wizard end to end: the real client, the wizard opened through the
// tray icon's menu, WinINet pointed at the local update server through the
// prefix's proxy setting, the service stand-in counting DB_UPDATED.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "client/database/Database.h"
#include "client/database/DbAcceptance.h"
#include "client/database/DbSignature.h"
#include "client/database/InetUpdate.h"
#include "client/database/UpdateWizard.h"
#include "client/settings/CryptedConfig.h"
#include "shared/AppFolders.h"
#include "testbed/harness/UpdateClientSuite.h"
#include "testbed/support/ScreenDpi.h"
#include "testbed/uidriver/LayoutCheck.h"
#include "testbed/uidriver/UiDriver.h"
#include "tools/velmdb/DatabaseWriter.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;

constexpr wchar_t kWizard[] = L"Database Update Wizard";

// A database file of one generated threat table; the seed tells files apart.
std::string MakeDatabase(uint32_t seed, int32_t rows = 300, std::u16string_view pass = kDatabasePassPhrase) {
  dbwriter::DatabasePlan spec;
  spec.tableData = dbwriter::GenerateThreatTableData(rows, seed);
  const auto bytes = dbwriter::BuildDatabase(spec, pass);
  return std::string(bytes.begin(), bytes.end());
}

// A well-formed file whose table data unpacks beyond the loader's cap.
std::string UnpackingBomb() {
  constexpr uint64_t size = 300ull << 20;
  dbwriter::Bytes container;
  dbwriter::AppendRecord(container, "", "threats.dat", static_cast<int32_t>(size),
                         dbwriter::DeflateZeros(size));
  const auto file = dbwriter::EncryptDatabase(container, kDatabasePassPhrase);
  return std::string(file.begin(), file.end());
}

// The text that shows which page is up.
const wchar_t* const kPageMarks[] = {
    L"Welcome to the Velmora Database Update Wizard",
    L"Please be patient. Updating the databases...",
    L"Database is successfully updated.",
    L"An error occurred while updating the spyware database.",
};

int VisiblePage(HWND wizard) {
  for (int page = 0; page < 4; ++page) {
    HWND mark = ud::FindChildByText(wizard, kPageMarks[page]);
    if (mark && ud::IsVisible(mark)) return page;
  }
  return -1;
}

HWND ChildOfClass(HWND window, const std::wstring& className) {
  for (const auto& c : ud::Children(window))
    if (_wcsicmp(c.className.c_str(), className.c_str()) == 0) return c.hwnd;
  return nullptr;
}

std::vector<std::wstring> LogLines(HWND wizard) {
  std::vector<std::wstring> lines;
  const std::wstring text = ud::Text(ChildOfClass(wizard, L"Edit"));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

int ProgressPosition(HWND wizard) {
  DWORD_PTR position = 0;
  ::SendMessageTimeoutW(ChildOfClass(wizard, PROGRESS_CLASSW), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000,
                        &position);
  return static_cast<int>(position);
}

class UpdateWizardTest : public UpdateClientSuite {
 protected:
  static void SetUpTestSuite() { StartUpdateSuite(L"update", true); }
  static void TearDownTestSuite() { EndUpdateSuite(); }

  void TearDown() override {
    // Every case leaves the wizard closed.
    if (HWND wizard = client_->Window(kWizard, true)) {
      ud::PressKey(wizard, VK_ESCAPE);
      ud::WaitUntilHidden(wizard, 3000);
    }
    UpdateClientSuite::TearDown();
  }

  // database.db and its signature, as a signed update would leave them; the version.
  static uint64_t InstallSigned(const std::string& database) {
    const uint64_t version = NextTestVersion();
    WriteData("database.db", database);
    WriteData("database.db.sig", SignTestDatabase(database, version));
    return version;
  }
  // Client log lines that hold `part`.
  static size_t LogCount(const std::string& part) {
    const auto lines = ClientLog();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    }));
  }

  // DB_UPDATED words the service received since the suite started.
  size_t DbUpdatedCount() { return ReceivedCount("DB_UPDATED"); }

  // Opens the wizard as a user would: the tray icon's menu, "&Online Update...".
  HWND OpenWizard() {
    EXPECT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::OnlineUpdate));
    HWND wizard = client_->WaitForVisible(kWizard, 10000);
    EXPECT_NE(wizard, nullptr);
    return wizard;
  }

  // Presses Next and waits until the log says the file is being downloaded.
  bool StartAndWaitForDownloadOf(HWND wizard, const std::wstring& file) {
    ud::Click(ud::FindChildByText(wizard, L"&Next >"));
    const std::wstring line = L"Downloading file " + file + L"...";
    return WaitUntil(
        [&] {
          const auto lines = LogLines(wizard);
          return std::count(lines.begin(), lines.end(), line) > 0;
        },
        15000);
  }

  bool WaitForPage(HWND wizard, int page, DWORD timeoutMs = 20000) {
    return WaitUntil([&] { return VisiblePage(wizard) == page; }, timeoutMs);
  }

  // The list requests the server saw, by their user_date value.
  std::vector<std::string> ListUserDates() {
    std::vector<std::string> dates;
    for (const auto& line : server_->Requests()) {
      if (line.find("/update41.php?elem=&user_date=") == std::string::npos) continue;
      const size_t at = line.find("user_date=") + 10;
      dates.push_back(line.substr(at, line.find(' ', at) - at));
    }
    return dates;
  }

  std::optional<double> StoredLastUpdate() {
    TCryptedConfig config(DataFolder() + L"settings.dat");
    if (!config.ValueExists(kSectionCommon, kKeyLastUpdate)) return std::nullopt;
    return config.ReadDateTime(kSectionCommon, kKeyLastUpdate, 0);
  }

  void ExpectWelcomePage(HWND wizard) {
    EXPECT_EQ(VisiblePage(wizard), 0);
    HWND next = ud::FindChildByText(wizard, L"&Next >");
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(ud::IsVisible(next));
    EXPECT_TRUE(::IsWindowEnabled(next));
    EXPECT_NE(ud::FindChildByText(wizard, L"&Cancel"), nullptr);
    EXPECT_TRUE(LogLines(wizard).empty());
    EXPECT_EQ(ProgressPosition(wizard), 0);
  }
};

TEST_F(UpdateWizardTest, TwoEntriesEndWithTheSecondInPlaceThenAnEmptyListKeepsEverything) {
  // b is large enough to arrive in many pieces.
  const std::string old = MakeDatabase(1), a = MakeDatabase(2), b = MakeDatabase(3, 20000);
  InstallSigned(old);
  server_->SetList("a.db|b.db|");
  server_->SetFile("a.db", a);
  server_->SetFile("b.db", b);
  // b arrives slowly enough to watch the bar move.
  server_->SetFaults("b.db drip:" + std::to_string(std::max<size_t>(b.size() / 20, 1)) + ":150");
  const size_t updatesBefore = DbUpdatedCount();

  HWND wizard = OpenWizard();
  ASSERT_NE(wizard, nullptr);
  ExpectWelcomePage(wizard);
  SaveScreenshot(wizard, L"update-wizard-welcome");
  const auto welcomeProblems = ud::LayoutProblems(wizard, 96);
  EXPECT_TRUE(welcomeProblems.empty()) << "welcome page:" << Joined(welcomeProblems);
  ud::Click(ud::FindChildByText(wizard, L"&Next >"));
  ASSERT_TRUE(WaitForPage(wizard, 1, 5000));
  EXPECT_FALSE(::IsWindowEnabled(ud::FindChildByText(wizard, L"&Next >"))) << "Next stays visible, greyed";

  // The bar moves while b drips in.
  // Midway, with log lines written, the progress page is checked once.
  std::vector<int> positions;
  std::optional<std::vector<std::wstring>> progressProblems;
  WaitUntil(
      [&] {
        const int p = ProgressPosition(wizard);
        if (positions.empty() || positions.back() != p) positions.push_back(p);
        if (p > 30 && p < 90) {
          SaveScreenshot(wizard, L"update-wizard-progress");
          if (!progressProblems && !LogLines(wizard).empty())
            progressProblems = ud::LayoutProblems(wizard, 96);
        }
        return VisiblePage(wizard) != 1;
      },
      30000);
  ASSERT_TRUE(progressProblems.has_value()) << "the progress page was seen midway";
  EXPECT_TRUE(progressProblems->empty()) << "progress page:" << Joined(*progressProblems);
  ASSERT_TRUE(WaitForPage(wizard, 2)) << "page " << VisiblePage(wizard);
  EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](int p) { return p > 0 && p < 100; }))
      << "the bar showed a position between empty and full";

  // The log holds the connection's status lines and one line per transfer,
  // updated in place rather than one line per chunk.
  const auto lines = LogLines(wizard);
  std::string all;
  for (const auto& line : lines) all += Narrow(line) + " | ";
  // b came in twenty pieces; its line was updated in place. (A status line
  // that arrives between two pieces is replaced by the next piece's line.)
  const auto bLines = std::count(lines.begin(), lines.end(), L"Downloading file b.db...");
  EXPECT_GE(bLines, 1) << all;
  EXPECT_LE(bLines, 2) << all;
  // Five requests (the list, each file's signature, each file), four or five lines each.
  EXPECT_LE(lines.size(), 26u) << all;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::wstring& l) {
    return l.find(L"onnect") != std::wstring::npos;
  })) << all;

  EXPECT_EQ(ud::FindChildByText(wizard, L"&Cancel"), nullptr);
  EXPECT_NE(ud::FindChildByText(wizard, L"&Close"), nullptr);
  EXPECT_FALSE(ud::IsVisible(ud::FindChildByText(wizard, L"&Next >")));
  SaveScreenshot(wizard, L"update-wizard-completed");
  const auto completedProblems = ud::LayoutProblems(wizard, 96);
  EXPECT_TRUE(completedProblems.empty()) << "completed page:" << Joined(completedProblems);

  EXPECT_TRUE(ReadData("database.db") == b) << "the last entry stays in place";
  EXPECT_TRUE(ReadData("database.db.sig") == server_->File("b.db.sig")) << "with its signature";
  EXPECT_TRUE(ReadData("db_backup.db") == old);
  EXPECT_EQ(DataNames(),
            (std::vector<std::string>{"database.db", "database.db.sig", "db_backup.db", "settings.dat"}));
  EXPECT_TRUE(WaitUntil([&] { return DbUpdatedCount() == updatesBefore + 1; }, 3000));
  const auto stored = StoredLastUpdate();
  ASSERT_TRUE(stored.has_value()) << "LastUpdate stored";
  ASSERT_EQ(ListUserDates().size(), 1u);

  // Close, then the next run: an empty list.
  ud::Click(ud::FindChildByText(wizard, L"&Close"));
  ASSERT_TRUE(ud::WaitUntilHidden(wizard, 3000));
  server_->SetList("");
  const std::string settingsBefore = ReadData("settings.dat");
  wizard = OpenWizard();
  ExpectWelcomePage(wizard);
  ud::Click(ud::FindChildByText(wizard, L"&Next >"));
  EXPECT_EQ(ud::AnswerMessageBox(L"Velm Alert", L"OK", 15000), L"You have the latest update!");
  ASSERT_TRUE(WaitForPage(wizard, 2, 5000));
  const auto dates = ListUserDates();
  ASSERT_EQ(dates.size(), 2u);
  EXPECT_EQ(dates[1], Narrow(UserDateText(*stored))) << "the next run sends the stored time";
  EXPECT_NE(dates[1], dates[0]);
  ::Sleep(300);
  EXPECT_EQ(DbUpdatedCount(), updatesBefore + 1) << "nothing sent for an empty list";
  EXPECT_TRUE(ReadData("settings.dat") == settingsBefore) << "nothing stored for an empty list";
  EXPECT_TRUE(ReadData("database.db") == b);
}

TEST_F(UpdateWizardTest, EveryServerFaultShowsTheErrorPageAndKeepsTheDatabase) {
  const std::string old = MakeDatabase(1);
  const std::string good = MakeDatabase(4);
  struct Row {
    const char* name;
    std::string list;
    std::string faults;
    std::string b;  // the second entry's bytes
  } rows[] = {
      {"list 404", "a.db|b.db|", "update41.php 404", good},
      {"list 500", "a.db|b.db|", "update41.php 500", good},
      {"list is a portal page", "a.db|b.db|", "update41.php portal", good},
      {"list names a path", "", "update41.php list-traversal", good},
      {"file missing", "a.db|b.db|", "b.db 404", good},
      {"file 500", "a.db|b.db|", "b.db 500", good},
      {"file is a portal page", "a.db|b.db|", "b.db portal", good},
      {"file cut short", "a.db|b.db|", "b.db cut:100", good},
      {"file cut short near its end", "a.db|b.db|", "b.db cut:" + std::to_string(good.size() - 8), good},
      {"file shorter than announced", "a.db|b.db|", "b.db long:50", good},
      {"connection reset mid-file", "a.db|b.db|", "b.db reset:60", good},
      {"file with another key", "a.db|b.db|", "", MakeDatabase(5, 300, u"not the product's")},
      {"file that is noise", "a.db|b.db|", "", std::string(4096, '\x5a')},
      {"unpacking bomb", "a.db|b.db|", "", UnpackingBomb()},
  };
  bool shot = false;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InstallSigned(old);
    const std::string oldSignature = ReadData("database.db.sig");
    ::DeleteFileW((DataFolder() + L"db_backup.db").c_str());
    server_->SetList(row.list);
    server_->SetFile("a.db", good);
    server_->SetFile("b.db", row.b);
    server_->SetFaults(row.faults);
    const size_t updatesBefore = DbUpdatedCount();
    const std::string settingsBefore = ReadData("settings.dat");

    HWND wizard = OpenWizard();
    ASSERT_NE(wizard, nullptr);
    ExpectWelcomePage(wizard);
    ud::Click(ud::FindChildByText(wizard, L"&Next >"));
    EXPECT_TRUE(WaitForPage(wizard, 3)) << "page " << VisiblePage(wizard);
    if (!shot) {
      shot = true;
      SaveScreenshot(wizard, L"update-wizard-error");
      const auto problems = ud::LayoutProblems(wizard, 96);
      EXPECT_TRUE(problems.empty()) << "error page:" << Joined(problems);
    }
    EXPECT_NE(ud::FindChildByText(wizard, L"&Close"), nullptr);
    // The run ends after its notice: wait until nothing of it is left.
    EXPECT_TRUE(WaitUntil(
        [&] {
          return DataNames() ==
                 std::vector<std::string>{"database.db", "database.db.sig", "db_backup.db", "settings.dat"};
        },
        10000))
        << [&] {
             std::string s;
             for (auto& n : DataNames()) s += n + " ";
             return s;
           }();
    EXPECT_TRUE(ReadData("database.db") == old) << "byte for byte the database from before";
    EXPECT_TRUE(ReadData("database.db.sig") == oldSignature) << "and its signature";
    EXPECT_TRUE(ReadData("settings.dat") == settingsBefore);
    EXPECT_EQ(DbUpdatedCount(), updatesBefore);
    ud::PressKey(wizard, VK_ESCAPE);
    EXPECT_TRUE(ud::WaitUntilHidden(wizard, 3000)) << "Esc closes the error page";
  }
  ::Sleep(300);
  EXPECT_EQ(ReadData("database.db"), old);
}

TEST_F(UpdateWizardTest, CancelDuringASlowTransferHidesAtOnceAndStopsTheRun) {
  const std::string old = MakeDatabase(1);
  InstallSigned(old);
  server_->SetList("a.db|b.db|c.db");
  server_->SetFile("a.db", MakeDatabase(2));
  server_->SetFile("b.db", MakeDatabase(3, 20000));
  server_->SetFile("c.db", MakeDatabase(6));
  server_->SetFaults("b.db drip:8192:300");
  const size_t updatesBefore = DbUpdatedCount();

  HWND wizard = OpenWizard();
  ASSERT_NE(wizard, nullptr);
  ASSERT_TRUE(StartAndWaitForDownloadOf(wizard, L"b.db"));
  HWND cancel = ud::FindChildByText(wizard, L"&Cancel");
  ASSERT_NE(cancel, nullptr) << "the run is still going";
  ud::Click(cancel);
  EXPECT_TRUE(ud::WaitUntilHidden(wizard, 500)) << "hidden at once";
  const size_t requests = server_->Requests().size();
  // The run winds down and removes what it fetched.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return DataNames() ==
               std::vector<std::string>{"database.db", "database.db.sig", "db_backup.db", "settings.dat"};
      },
      10000));
  ::Sleep(1500);
  EXPECT_EQ(server_->Requests().size(), requests) << "no request after the cancel";
  for (const auto& line : server_->Requests()) EXPECT_EQ(line.find("c.db"), std::string::npos) << line;
  EXPECT_TRUE(ReadData("database.db") == old);
  EXPECT_EQ(DbUpdatedCount(), updatesBefore);
  EXPECT_FALSE(ud::IsVisible(wizard)) << "a cancelled run shows nothing afterwards";

  // Shown again, the wizard starts over.
  wizard = OpenWizard();
  ExpectWelcomePage(wizard);
  ud::PressKey(wizard, VK_ESCAPE);
  EXPECT_TRUE(ud::WaitUntilHidden(wizard, 3000)) << "Esc on the welcome page cancels";
}

TEST_F(UpdateWizardTest, ARunWithoutADatabaseMakesNoBackupAndPutsTheFileInPlace) {
  ::DeleteFileW((DataFolder() + L"database.db").c_str());
  ::DeleteFileW((DataFolder() + L"database.db.sig").c_str());
  ::DeleteFileW((DataFolder() + L"db_backup.db").c_str());
  const std::string a = MakeDatabase(7);
  server_->SetList("a.db");
  server_->SetFile("a.db", a);
  const size_t updatesBefore = DbUpdatedCount();
  HWND wizard = OpenWizard();
  ASSERT_NE(wizard, nullptr);
  ud::Click(ud::FindChildByText(wizard, L"&Next >"));
  ASSERT_TRUE(WaitForPage(wizard, 2)) << "page " << VisiblePage(wizard);
  EXPECT_TRUE(ReadData("database.db") == a);
  EXPECT_TRUE(ReadData("database.db.sig") == server_->File("a.db.sig"));
  EXPECT_EQ(DataNames(), (std::vector<std::string>{"database.db", "database.db.sig", "settings.dat"}));
  EXPECT_TRUE(WaitUntil([&] { return DbUpdatedCount() == updatesBefore + 1; }, 3000));
}

TEST_F(UpdateWizardTest, ANewRunRightAfterACancelledOneLeavesOnlyItsOwnResult) {
  const std::string old = MakeDatabase(1), slow = MakeDatabase(3, 20000), next = MakeDatabase(8);
  InstallSigned(old);
  server_->SetList("b.db");
  server_->SetFile("b.db", slow);
  server_->SetFile("d.db", next);
  server_->SetFaults("b.db drip:8192:300");
  const size_t updatesBefore = DbUpdatedCount();

  HWND wizard = OpenWizard();
  ASSERT_NE(wizard, nullptr);
  ASSERT_TRUE(StartAndWaitForDownloadOf(wizard, L"b.db"));
  ud::Click(ud::FindChildByText(wizard, L"&Cancel"));
  ASSERT_TRUE(ud::WaitUntilHidden(wizard, 1000));

  // At once the next run, with another list.
  server_->SetList("d.db");
  wizard = OpenWizard();
  ExpectWelcomePage(wizard);
  ud::Click(ud::FindChildByText(wizard, L"&Next >"));
  ASSERT_TRUE(WaitForPage(wizard, 2)) << "page " << VisiblePage(wizard);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return DataNames() ==
               std::vector<std::string>{"database.db", "database.db.sig", "db_backup.db", "settings.dat"};
      },
      10000));
  ::Sleep(1000);
  EXPECT_TRUE(ReadData("database.db") == next);
  EXPECT_TRUE(ReadData("database.db.sig") == server_->File("d.db.sig"));
  EXPECT_TRUE(ReadData("db_backup.db") == old);
  EXPECT_EQ(DbUpdatedCount(), updatesBefore + 1) << "only the second run reports success";
}

// The client's main window is hidden: the wizard opens centred on the work
// area of the monitor with the mouse. A list entry that names a file of the
// data folder (the user's kept copy of unreadable lists) only names what is
// fetched: with a file that does not load, that file, database.db and the
// good backup all stay, and nothing is announced. The backup is not replaced
// by a database.db that does not load.
TEST_F(UpdateWizardTest, AnEntryNamingAUserFileLeavesItAndABrokenDatabaseKeepsTheGoodBackup) {
  const std::string good = MakeDatabase(1), broken = "an earlier run left this";
  const std::string users = "the user's only copy of the lists";
  WriteData("db_backup.db", good);
  WriteData("database.db", broken);
  ::DeleteFileW((DataFolder() + L"database.db.sig").c_str());
  WriteData("settings.dat.unreadable", users);
  server_->SetList("settings.dat.unreadable|");
  server_->SetFile("settings.dat.unreadable", "junk that does not load");
  const size_t updatesBefore = DbUpdatedCount();

  HWND wizard = OpenWizard();
  ASSERT_NE(wizard, nullptr);
  POINT cursor{};
  ASSERT_TRUE(::GetCursorPos(&cursor));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor));
  RECT r{};
  ::GetWindowRect(wizard, &r);
  const RECT& work = monitor.rcWork;
  EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 1) << "not centred across";
  EXPECT_NEAR((r.top + r.bottom) / 2, (work.top + work.bottom) / 2, 1) << "not centred down";
  SaveScreenshot(::GetDesktopWindow(), L"update-wizard-on-screen");

  ud::Click(ud::FindChildByText(wizard, L"&Next >"));
  ASSERT_TRUE(WaitForPage(wizard, 3)) << "page " << VisiblePage(wizard);
  SaveScreenshot(wizard, L"update-wizard-error-entry");
  EXPECT_EQ(ReadData("settings.dat.unreadable"), users);
  EXPECT_TRUE(ReadData("db_backup.db") == good) << "the good backup was replaced";
  EXPECT_EQ(ReadData("database.db"), broken);
  EXPECT_EQ(DataNames(), (std::vector<std::string>{"database.db", "db_backup.db", "settings.dat",
                                                     "settings.dat.unreadable"}));
  ::Sleep(300);
  EXPECT_EQ(DbUpdatedCount(), updatesBefore);
  ::DeleteFileW((DataFolder() + L"settings.dat.unreadable").c_str());
}

// Entry a went in, b could not be put in place (database.db, which a became,
// is held open by a reader): database.db changed, so DB_UPDATED goes out,
// and the error page shows.
TEST_F(UpdateWizardTest, ADatabaseChangeIsAnnouncedWhenALaterEntryCannotBePutInPlace) {
  const std::string old = MakeDatabase(1), a = MakeDatabase(2), b = MakeDatabase(3, 20000);
  InstallSigned(old);
  server_->SetList("a.db|b.db|");
  server_->SetFile("a.db", a);
  server_->SetFile("b.db", b);
  server_->SetFaults("b.db drip:8192:100");
  const size_t updatesBefore = DbUpdatedCount();

  HWND wizard = OpenWizard();
  ASSERT_NE(wizard, nullptr);
  ASSERT_TRUE(StartAndWaitForDownloadOf(wizard, L"b.db"));
  // The client's own download of a, oldest first; a reader that shares
  // deletion lets a be moved, but an open database.db cannot be replaced.
  std::vector<std::pair<unsigned long, std::string>> downloads;
  for (const auto& name : DataNames()) {
    if (name.rfind("~velm-update-", 0) != 0) continue;
    downloads.emplace_back(std::stoul(name.substr(name.rfind('-') + 1)), name);
  }
  std::sort(downloads.begin(), downloads.end());
  ASSERT_EQ(downloads.size(), 2u);
  UniqueHandle reader(::CreateFileW((DataFolder() + Widen(downloads[0].second)).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader);
  ASSERT_TRUE(WaitForPage(wizard, 3)) << "page " << VisiblePage(wizard);
  reader.reset();
  EXPECT_TRUE(ReadData("database.db") == a) << "a is in place";
  EXPECT_TRUE(ReadData("database.db.sig") == server_->File("a.db.sig")) << "with its own signature";
  EXPECT_TRUE(WaitUntil([&] { return DbUpdatedCount() == updatesBefore + 1; }, 3000))
      << "database.db changed without DB_UPDATED";
  EXPECT_EQ(DataNames(),
            (std::vector<std::string>{"database.db", "database.db.sig", "db_backup.db", "settings.dat"}));
}

// Signed databases end to end: a newer one goes in with its signature and one
// DB_UPDATED; the same version again is "the latest update"; the older one
// replayed with its own valid signature is refused and changes nothing.
TEST_F(UpdateWizardTest, ASignedNewerDatabaseGoesInWithItsSignatureAndAReplayedOlderOneIsRefused) {
  const std::string old = MakeDatabase(1), first = MakeDatabase(2), second = MakeDatabase(3);
  InstallSigned(old);
  server_->SetList("a.db|");
  // The completion page names the version in place and its date.
  const auto versionLine = [](uint64_t version) { return InstalledDatabaseText(version, DbVersionDate(version)); };
  const auto runTo = [&](int page, bool latestMessage = false, const std::wstring& shownLine = {}) {
    HWND wizard = OpenWizard();
    ASSERT_NE(wizard, nullptr);
    ud::Click(ud::FindChildByText(wizard, L"&Next >"));
    if (latestMessage) {
      EXPECT_EQ(ud::AnswerMessageBox(L"Velm Alert", L"OK", 15000), L"You have the latest update!");
    }
    EXPECT_TRUE(WaitForPage(wizard, page)) << "page " << VisiblePage(wizard);
    if (!shownLine.empty()) {
      HWND line = ud::FindChildByText(wizard, shownLine);
      EXPECT_TRUE(line && ud::IsVisible(line)) << "no line " << Narrow(shownLine);
      SaveScreenshot(wizard, L"update-wizard-completed-version");
      const auto problems = ud::LayoutProblems(wizard, 96);
      EXPECT_TRUE(problems.empty()) << "completed page:" << Joined(problems);
    }
    EXPECT_TRUE(WaitUntil(
        [&] {
          return DataNames() ==
                 std::vector<std::string>{"database.db", "database.db.sig", "db_backup.db", "settings.dat"};
        },
        10000));
    ud::PressKey(wizard, VK_ESCAPE);
    EXPECT_TRUE(ud::WaitUntilHidden(wizard, 3000));
  };

  size_t updates = DbUpdatedCount();
  const uint64_t firstVersion = server_->SetFile("a.db", first);
  const std::string firstSignature = server_->File("a.db.sig");
  runTo(2, false, versionLine(firstVersion));
  EXPECT_TRUE(ReadData("database.db") == first);
  EXPECT_TRUE(ReadData("database.db.sig") == firstSignature);
  EXPECT_TRUE(WaitUntil([&] { return DbUpdatedCount() == updates + 1; }, 3000));

  updates = DbUpdatedCount();
  const uint64_t secondVersion = server_->SetFile("a.db", second);
  const std::string secondSignature = server_->File("a.db.sig");
  runTo(2, false, versionLine(secondVersion));
  EXPECT_TRUE(ReadData("database.db") == second);
  EXPECT_TRUE(ReadData("database.db.sig") == secondSignature);
  EXPECT_TRUE(WaitUntil([&] { return DbUpdatedCount() == updates + 1; }, 3000));

  // The same version again: nothing to do.
  updates = DbUpdatedCount();
  runTo(2, /*latestMessage=*/true, versionLine(secondVersion));
  EXPECT_TRUE(ReadData("database.db") == second);
  EXPECT_TRUE(ReadData("database.db.sig") == secondSignature);

  // An attacker replays the first database with its own, valid signature.
  server_->SetUnsignedFile("a.db", first);
  server_->SetUnsignedFile("a.db.sig", firstSignature);
  runTo(3);
  EXPECT_TRUE(ReadData("database.db") == second) << "the replayed older database went in";
  EXPECT_TRUE(ReadData("database.db.sig") == secondSignature);
  EXPECT_EQ(LogCount("File request a.db failed: refused: the database is not newer than the installed one"), 1u);
  ::Sleep(300);
  EXPECT_EQ(DbUpdatedCount(), updates);

  // The client keeps the highest version it accepted: with database.db.sig
  // gone, the replay is still refused.
  {
    TCryptedConfig config(DataFolder() + L"settings.dat");
    EXPECT_EQ(KeptDbVersionOf(config.ReadString(kSectionCommon, kKeyDbVersionFloor, L"")), secondVersion);
  }
  ::DeleteFileW((DataFolder() + L"database.db.sig").c_str());
  HWND wizard = OpenWizard();
  ASSERT_NE(wizard, nullptr);
  ud::Click(ud::FindChildByText(wizard, L"&Next >"));
  EXPECT_TRUE(WaitForPage(wizard, 3)) << "page " << VisiblePage(wizard);
  ud::PressKey(wizard, VK_ESCAPE);
  EXPECT_TRUE(ud::WaitUntilHidden(wizard, 3000));
  EXPECT_TRUE(WaitUntil([&] { return DataNames() == std::vector<std::string>{"database.db", "db_backup.db", "settings.dat"}; }, 10000));
  EXPECT_TRUE(ReadData("database.db") == second) << "the replayed older database went in";
  EXPECT_EQ(LogCount("File request a.db failed: refused: the database is not newer than the installed one"), 2u);
}

// Each signature fault refuses the download: the error page, database.db and
// database.db.sig byte for byte as before, no DB_UPDATED, and the log names
// the check that failed.
TEST_F(UpdateWizardTest, EachSignatureFaultIsRefusedAndKeepsTheDatabaseAndItsSignature) {
  const std::string old = MakeDatabase(1), fresh = MakeDatabase(9);
  const struct {
    const char* name;
    std::string faults;
    std::string check;  // the log's words for the failed check
  } rows[] = {
      {"no signature", "a.db.sig sig-missing", "refused: the database has no signature file"},
      {"forged signature", "a.db.sig sig-forged", "refused: the signature does not verify"},
      {"another key under the same id", "a.db.sig sig-other-key", "refused: the signature does not verify"},
      {"signature of other bytes", "a.db.sig sig-wrong-hash", "refused: the database's SHA-256 is not the signed one"},
      {"older version", "a.db.sig sig-older", "refused: the database is not newer than the installed one"},
      {"database changed on the way", "a.db flip:200", "refused: the database's SHA-256 is not the signed one"},
      {"signature cut short", "a.db.sig cut:100", "refused: the database has no signature file"},
  };
  server_->SetList("a.db|");
  bool shot = false;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const uint64_t installed = InstallSigned(old);
    const std::string oldSignature = ReadData("database.db.sig");
    server_->SetFile("a.db", fresh);
    server_->SetSignatureFaults("a.db", fresh, installed - 1);
    server_->SetFaults(row.faults);
    const size_t updatesBefore = DbUpdatedCount();
    const size_t logBefore = LogCount("File request a.db failed: " + row.check);

    HWND wizard = OpenWizard();
    ASSERT_NE(wizard, nullptr);
    ud::Click(ud::FindChildByText(wizard, L"&Next >"));
    EXPECT_TRUE(WaitForPage(wizard, 3)) << "page " << VisiblePage(wizard);
    // Not the advice on the connection: the download was not the maker's.
    HWND reason = ud::FindChildByText(wizard, std::wstring(update_texts::kNotVerified));
    EXPECT_TRUE(reason && ::IsWindowVisible(reason)) << "the page does not say the download was not verified";
    HWND advice = ud::FindChildByText(wizard, std::wstring(update_texts::kCheckConnection));
    EXPECT_FALSE(advice && ::IsWindowVisible(advice)) << "network advice after a refused download";
    if (!shot) {
      shot = true;
      SaveScreenshot(wizard, L"update-wizard-error-refused");
      const auto problems = ud::LayoutProblems(wizard, 96);
      EXPECT_TRUE(problems.empty()) << "error page:" << Joined(problems);
    }
    EXPECT_TRUE(WaitUntil(
        [&] {
          return DataNames() ==
                 std::vector<std::string>{"database.db", "database.db.sig", "db_backup.db", "settings.dat"};
        },
        10000));
    EXPECT_TRUE(ReadData("database.db") == old) << "byte for byte the database from before";
    EXPECT_TRUE(ReadData("database.db.sig") == oldSignature) << "and its signature";
    EXPECT_TRUE(WaitUntil([&] { return LogCount("File request a.db failed: " + row.check) == logBefore + 1; },
                          3000))
        << "no log line naming the check";
    ::Sleep(300);
    EXPECT_EQ(DbUpdatedCount(), updatesBefore);
    ud::PressKey(wizard, VK_ESCAPE);
    EXPECT_TRUE(ud::WaitUntilHidden(wizard, 3000));
  }
}

// The wizard at 96 and 144 DPI, opened through the tray while the client's
// main window is hidden: centred on the work area, no text cut off.
class UpdateWizardPlacementTest : public ClientTest, public testing::WithParamInterface<DWORD> {};

TEST_P(UpdateWizardPlacementTest, TheWizardOpensCentredOnTheWorkArea) {
  const DWORD dpi = GetParam();
  ScreenDpi screen(dpi);
  ServiceStandIn service;
  ClientProcess client(ClientFolder(L"update-placement"));
  ASSERT_TRUE(service.WaitClient(1, 20000));
  ASSERT_TRUE(ChooseTrayItem(client.pid(), TrayItem::OnlineUpdate));
  HWND wizard = client.WaitForVisible(kWizard, 10000);
  ASSERT_NE(wizard, nullptr);
  ::Sleep(300);
  RECT r{}, clientArea{};
  ::GetWindowRect(wizard, &r);
  ::GetClientRect(wizard, &clientArea);
  EXPECT_EQ(clientArea.right, static_cast<LONG>(MulDiv(500, static_cast<int>(dpi), 96)))
      << "sized for the DPI";
  POINT cursor{};
  ASSERT_TRUE(::GetCursorPos(&cursor));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& work = monitor.rcWork;
  EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 1) << "not centred across";
  EXPECT_NEAR((r.top + r.bottom) / 2, (work.top + work.bottom) / 2, 1) << "not centred down";
  const auto problems = ud::LayoutProblems(wizard, dpi);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  SaveScreenshot(::GetDesktopWindow(), L"update-wizard-on-screen-" + std::to_wstring(dpi) + L"dpi");
  ud::PressKey(wizard, VK_ESCAPE);
  EXPECT_TRUE(ud::WaitUntilHidden(wizard, 3000));
}

INSTANTIATE_TEST_SUITE_P(Dpi, UpdateWizardPlacementTest, testing::Values(96u, 144u));

}  // namespace
}  // namespace velm::test
