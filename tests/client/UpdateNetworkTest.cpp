// The update's network side end to end: the real client, the wizard opened
// through the tray menu, WinINet pointed at the local update server through the
// prefix's proxy setting. A run that is busy (many entries, a trickling
// server) never holds up an alert the service asks for, a cancel ends a
// trickling transfer at once, and a redirect loop ends the run.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "client/database/Database.h"
#include "client/database/UpdateList.h"
#include "shared/AppFolders.h"
#include "testbed/harness/UpdateClientSuite.h"
#include "testbed/uidriver/UiDriver.h"
#include "tools/velmdb/DatabaseWriter.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;

constexpr wchar_t kWizard[] = L"Database Update Wizard";
constexpr wchar_t kRunningPage[] = L"Please be patient. Updating the databases...";
constexpr wchar_t kCompletedPage[] = L"Database is successfully updated.";
constexpr wchar_t kErrorPage[] = L"An error occurred while updating the spyware database.";

std::string MakeDatabase(uint32_t seed, int32_t rows = 300) {
  dbwriter::DatabasePlan spec;
  spec.tableData = dbwriter::GenerateThreatTableData(rows, seed);
  const auto bytes = dbwriter::BuildDatabase(spec, kDatabasePassPhrase);
  return std::string(bytes.begin(), bytes.end());
}

bool PageShown(HWND wizard, const wchar_t* mark) {
  HWND label = ud::FindChildByText(wizard, mark);
  return label && ud::IsVisible(label);
}

class UpdateNetworkTest : public UpdateClientSuite {
 protected:
  static void SetUpTestSuite() { StartUpdateSuite(L"update-network", false); }
  static void TearDownTestSuite() { EndUpdateSuite(); }

  void SetUp() override {
    UpdateClientSuite::SetUp();
    WriteDatabase(MakeDatabase(1));
  }
  void TearDown() override {
    if (HWND alert = client_->VisibleAlert(true)) {
      ud::Click(ud::FindChildByText(alert, L"Cancel"));
      ud::WaitUntilHidden(alert, 3000);
    }
    if (HWND wizard = client_->Window(kWizard, true)) {
      ud::PressKey(wizard, VK_ESCAPE);
      ud::WaitUntilHidden(wizard, 3000);
    }
    UpdateClientSuite::TearDown();
  }

  static void WriteDatabase(const std::string& bytes) { WriteData("database.db", bytes); }
  static std::string Database() { return ReadData("database.db"); }

  HWND OpenWizardAndStart() {
    EXPECT_TRUE(ChooseTrayItem(client_->pid(), TrayItem::OnlineUpdate));
    HWND wizard = client_->WaitForVisible(kWizard, 10000);
    EXPECT_NE(wizard, nullptr);
    if (wizard) ud::Click(ud::FindChildByText(wizard, L"&Next >"));
    return wizard;
  }

  bool Requested(const std::string& name) const {
    const auto lines = server_->Requests();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find("/" + name + " ") != std::string::npos; });
  }

  // The service asks for a permission; true once the alert is on screen.
  bool AlertShows() {
    const auto reply = service_->SendMessage({0}, {"TRANSFER_ALERT", "64", "C:\\apps\\tool.exe"});
    EXPECT_TRUE(reply) << reply;
    return WaitUntil([&] { return client_->VisibleAlert(true) != nullptr; }, 15000);
  }
};

// As many entries as a run takes, each arriving slowly: the alert the service
// asks for meanwhile is up while the run still fetches.
TEST_F(UpdateNetworkTest, AnAlertDuringARunOfManyEntriesShowsWhileTheRunGoesOn) {
  std::string list;
  for (std::size_t i = 0; i < kMaxListEntries; ++i) {
    const std::string name = "e" + std::to_string(i) + ".db";
    server_->SetFile(name, MakeDatabase(10 + static_cast<uint32_t>(i)));
    list += name + "|";
  }
  server_->SetList(list);
  server_->SetFaults("* drip:512:300\nupdate41.php ok\n");
  const std::string before = Database();

  HWND wizard = OpenWizardAndStart();
  ASSERT_NE(wizard, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Requested("e1.db"); }, 30000)) << "the run reached its second entry";
  ASSERT_TRUE(AlertShows()) << "the permission alert did not show during the run";
  const std::string last = "e" + std::to_string(kMaxListEntries - 1) + ".db";
  EXPECT_FALSE(Requested(last)) << "the run was still going when the alert showed";
  EXPECT_TRUE(PageShown(wizard, kRunningPage));
  SaveScreenshot(client_->VisibleAlert(true), L"update-network-alert-during-run");
  // Cancel ends the run: nothing of it is put in place.
  ud::Click(ud::FindChildByText(client_->VisibleAlert(true), L"Cancel"));
  ASSERT_TRUE(PageShown(wizard, kRunningPage));
  ud::Click(ud::FindChildByText(wizard, L"&Cancel"));
  EXPECT_TRUE(ud::WaitUntilHidden(wizard, 3000));
  ::Sleep(1000);
  EXPECT_TRUE(Database() == before);
}

// Thousands of entries: the run ends on the error page without fetching any,
// and an alert asked for right after Next shows at once.
TEST_F(UpdateNetworkTest, AListOfThousandsOfEntriesFetchesNothingAndHoldsUpNoAlert) {
  std::string list;
  for (int i = 0; i < 5000; ++i) list += "n" + std::to_string(i) + ".db|";
  server_->SetList(list);
  server_->SetFile("one.db", MakeDatabase(5));
  server_->SetFaults("* same:one.db\nupdate41.php ok\n");
  const std::string before = Database();

  HWND wizard = OpenWizardAndStart();
  ASSERT_NE(wizard, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !server_->Requests().empty(); }, 10000));
  EXPECT_TRUE(AlertShows()) << "the permission alert did not show";
  EXPECT_TRUE(WaitUntil([&] { return PageShown(wizard, kErrorPage); }, 10000));
  EXPECT_EQ(server_->Requests().size(), 1u) << "files of a list beyond the cap were fetched";
  EXPECT_TRUE(Database() == before);
}

// A trickling server: the alert shows while the request waits for its next
// byte, Cancel closes the connection within two seconds, and the next update
// starts at once and succeeds.
TEST_F(UpdateNetworkTest, ATricklingServerHoldsUpNeitherAnAlertNorTheNextUpdate) {
  const std::string slow = MakeDatabase(2), next = MakeDatabase(3);
  server_->SetList("slow.db|");
  server_->SetFile("slow.db", slow);
  server_->SetFile("next.db", next);
  server_->SetFaults("slow.db trickle:1500\n");

  HWND wizard = OpenWizardAndStart();
  ASSERT_NE(wizard, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Requested("slow.db"); }, 15000));
  ::Sleep(500);
  ASSERT_TRUE(AlertShows()) << "the permission alert did not show during the trickle";
  EXPECT_TRUE(server_->Closed().empty()) << "the trickle was still going when the alert showed";
  EXPECT_TRUE(PageShown(wizard, kRunningPage));
  ud::Click(ud::FindChildByText(client_->VisibleAlert(true), L"Cancel"));

  ud::Click(ud::FindChildByText(wizard, L"&Cancel"));
  ASSERT_TRUE(ud::WaitUntilHidden(wizard, 1000));
  EXPECT_TRUE(WaitUntil([&] { return server_->Closed().size() == 1; }, 2000))
      << "the trickling connection stayed open after Cancel";

  server_->SetList("next.db|");
  server_->ClearRequests();
  wizard = OpenWizardAndStart();
  ASSERT_NE(wizard, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return Requested("next.db"); }, 3000)) << "the next update made no request";
  EXPECT_TRUE(WaitUntil([&] { return PageShown(wizard, kCompletedPage); }, 15000));
  EXPECT_TRUE(Database() == next);
}

// A list that redirects to itself ends on the error page after a few requests,
// and the next update works.
TEST_F(UpdateNetworkTest, ARedirectLoopEndsTheRunAndTheNextUpdateWorks) {
  const std::string before = Database(), next = MakeDatabase(4);
  server_->SetList("next.db|");
  server_->SetFile("next.db", next);
  server_->SetFaults("update41.php redirect-self\n");

  HWND wizard = OpenWizardAndStart();
  ASSERT_NE(wizard, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return PageShown(wizard, kErrorPage); }, 15000));
  ::Sleep(1000);
  EXPECT_LE(server_->Requests().size(), 6u) << "the redirect was followed on and on";
  EXPECT_TRUE(Database() == before);
  ud::PressKey(wizard, VK_ESCAPE);
  ASSERT_TRUE(ud::WaitUntilHidden(wizard, 3000));

  server_->SetFaults("");
  server_->ClearRequests();
  wizard = OpenWizardAndStart();
  ASSERT_NE(wizard, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return PageShown(wizard, kCompletedPage); }, 15000));
  EXPECT_TRUE(Database() == next);
}

}  // namespace
}  // namespace velm::test
