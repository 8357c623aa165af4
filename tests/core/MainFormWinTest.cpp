// The hidden main form on its own, with fakes for what the client hands it:
// the tray menu is opened and chosen from through the icon's popup, as a user
// does, and the test checks what the form asked of its services.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/core/MainFormUnit.h"
#include "client/core/MessageFraming.h"
#include "shared/PipeCommunicationConsts.h"
#include "client/settings/CryptedConfig.h"
#include "client/settings/OptionsFormUnit.h"
#include "shared/AppFolders.h"
#include "shared/ProductSite.h"
#include "testbed/support/MainThreadPump.h"
#include "testbed/uidriver/UiDriver.h"
#include "ui/Application.h"

namespace velm::test {
namespace {

// The menu's items as a user counts them (separators left out).
enum class Item { Options, UserAccountSwitch, AutoScanSwitch, OnlineUpdate, Website, Help, About, Exit };

std::wstring TempSettingsFile() {
  wchar_t folder[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + L"velm-mainform-" + std::to_wstring(::GetCurrentProcessId()) + L".dat";
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::DeleteFileW(file_.c_str());
    app_ = std::make_unique<ui::Application>();
    store_ = std::make_unique<TCryptedConfig>(file_);
  }
  void TearDown() override {
    form_.reset();
    store_.reset();
    app_.reset();
    ::DeleteFileW(file_.c_str());
  }

  // The services as fakes: each call is written down; the store is a real
  // one on a file of this test (or a store that cannot be read).
  TMainFormServices Fakes() {
    return {
        .config = [this]() -> TCryptedConfig& {
          if (storeUnreadable_) throw std::runtime_error("settings unreadable");
          return *store_;
        },
        .send =
            [this](std::u16string_view word) { Record(L"send " + std::wstring(word.begin(), word.end())); },
        .configureDriver = [this] { Record(L"configure driver"); },
        .clientExit = [this] { Record(L"client exit"); },
        .showOptions =
            [this](OptionsPage page) { Record(L"options " + std::to_wstring(static_cast<int>(page))); },
        .showUpdate = [this] { Record(L"update"); },
        .open = [this](HWND, const std::wstring& target,
                       int show) { Record(L"open " + target + L" " + std::to_wstring(show)); }};
  }

  void MakeForm() { form_ = std::make_unique<TMainForm>(Fakes(), lookup_); }

  void Record(std::wstring call) { calls_.push_back(std::move(call)); }

  // Opens the tray menu and chooses an item from another thread, as the
  // shell and a user would, while this (the form's) thread runs the menu.
  // True once the item was chosen and `count` calls were made.
  bool Choose(Item item, size_t count = 1) {
    std::atomic<int> chosen = -1;
    std::thread user([&] {
      chosen =
          ui_driver::ChooseTrayMenuItemAt(::GetCurrentProcessId(), static_cast<int>(item), 10000) ? 1 : 0;
    });
    const bool done =
        PumpUntil([&] { return chosen == 0 || (chosen == 1 && calls_.size() >= count); }, 15000);
    user.join();
    return done && chosen == 1;
  }

  int32_t Stored(ProtectionSwitch which) {
    TCryptedConfig reader(file_);
    return reader.ReadInteger(kSwitchSection, SwitchKey(which), -1);
  }

  // Another program (the service, the options window of a second session)
  // writes the file while the form runs.
  void OtherProgramWrites(ProtectionSwitch which, int32_t value) {
    TCryptedConfig other(file_);
    other.WriteInteger(kSwitchSection, SwitchKey(which), value);
  }

  const std::wstring file_ = TempSettingsFile();
  std::unique_ptr<ui::Application> app_;
  std::unique_ptr<TCryptedConfig> store_;
  TMessageLookup lookup_;
  std::unique_ptr<TMainForm> form_;
  std::vector<std::wstring> calls_;
  bool storeUnreadable_ = false;
};

TEST_F(MainFormTest, EachPlainItemAsksItsServiceOnce) {
  struct Case {
    Item item;
    std::wstring call;
  };
  const Case cases[] = {
      {Item::Options, L"options " + std::to_wstring(static_cast<int>(OptionsPage::Status))},
      {Item::About, L"options " + std::to_wstring(static_cast<int>(OptionsPage::About))},
      {Item::OnlineUpdate, L"update"},
      {Item::Website, L"open " + ProductPage(L"/") + L" " + std::to_wstring(SW_HIDE)},
      {Item::Help, L"open " + ApplicationFolder() + L"Help\\Help.chm " + std::to_wstring(SW_SHOWMAXIMIZED)},
  };
  MakeForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    calls_.clear();
    ASSERT_TRUE(Choose(c.item));
    ::Sleep(100);
    PumpUntil([] { return false; }, 100);  // nothing else follows
    EXPECT_EQ(calls_, std::vector<std::wstring>{c.call});
  }
}

TEST_F(MainFormTest, ExitTellsTheDriverAndEndsTheApplication) {
  MakeForm();
  ASSERT_TRUE(Choose(Item::Exit));
  EXPECT_EQ(calls_, std::vector<std::wstring>{L"client exit"});
  EXPECT_TRUE(app_->Terminated());
}

TEST_F(MainFormTest, ClosingTheWindowTellsTheDriver) {
  MakeForm();
  ::PostMessageW(form_->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !calls_.empty(); }, 5000));
  EXPECT_EQ(calls_, std::vector<std::wstring>{L"client exit"});
}

// Each switch writes the state other than the one the file held when the
// menu opened (written by another program after the form was made), and
// tells the service once.
TEST_F(MainFormTest, ASwitchWritesTheOtherStateOfTheFileAndNotifiesOnce) {
  const std::wstring settingsUpdated(kMsgSettingsUpdated.begin(), kMsgSettingsUpdated.end());
  struct Case {
    Item item;
    ProtectionSwitch which;
    int32_t before, after;
  };
  const Case cases[] = {{Item::UserAccountSwitch, ProtectionSwitch::UserAccount, 0, 1},
                        {Item::UserAccountSwitch, ProtectionSwitch::UserAccount, 7, 0},
                        {Item::AutoScanSwitch, ProtectionSwitch::AutoScan, 0, 1},
                        {Item::AutoScanSwitch, ProtectionSwitch::AutoScan, 1, 0}};
  MakeForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.item)) + " from " + std::to_string(c.before));
    calls_.clear();
    OtherProgramWrites(c.which, c.before);
    ASSERT_TRUE(Choose(c.item));
    EXPECT_EQ(calls_, std::vector<std::wstring>{L"send " + settingsUpdated});
    EXPECT_EQ(Stored(c.which), c.after);
  }
}

// A store that cannot be read leaves the menu usable: Options and Exit
// still reach their services.
TEST_F(MainFormTest, AnUnreadableStoreStillOpensTheMenu) {
  storeUnreadable_ = true;
  MakeForm();
  ASSERT_TRUE(Choose(Item::Options));
  EXPECT_EQ(calls_,
            std::vector<std::wstring>{L"options " + std::to_wstring(static_cast<int>(OptionsPage::Status))});
  calls_.clear();
  ASSERT_TRUE(Choose(Item::Exit));
  EXPECT_EQ(calls_, std::vector<std::wstring>{L"client exit"});
}

TEST_F(MainFormTest, ADoubleClickOnTheIconOpensTheOptions) {
  MakeForm();
  ASSERT_TRUE(ui_driver::DoubleClickTrayIcon(::GetCurrentProcessId(), 5000));
  EXPECT_TRUE(PumpUntil([&] { return !calls_.empty(); }, 5000));
  EXPECT_EQ(calls_,
            std::vector<std::wstring>{L"options " + std::to_wstring(static_cast<int>(OptionsPage::Status))});
}

// Alert windows that only note they were shown.
struct FakeAlert final : PermissionAlertView {
  void SetDescription(std::u16string_view) override {}
  void SetFileName(std::u16string_view) override {}
  void SetTitle(std::u16string_view) override {}
  void SetPublisher(std::u16string_view) override {}
  void VerifyPublisher(std::u16string_view) override {}
  void UncheckBoxes() override {}
  void DrawIcon(std::u16string_view) override {}
  void ShowAlert() override { ++shown; }
  int shown = 0;
};
struct FakeMalwareAlert final : MalwareAlertView {
  void SetFileName(std::u16string_view) override {}
  void SetThreatName(std::u16string_view) override {}
  void SetThreatType(std::u16string_view) override {}
  void SetTitle(std::u16string_view) override {}
  void SetPublisher(std::u16string_view) override {}
  void VerifyPublisher(std::u16string_view) override {}
  void UncheckNeverWarn() override {}
  void DrawIcon(std::u16string_view) override {}
  void ShowAlert() override { ++shown; }
  int shown = 0;
};

// The service's configuration request reaches the driver service, once the
// alert windows are handed in; one that comes before is dropped.
TEST_F(MainFormTest, TheConfigurationRequestAsksTheDriverServiceOnceTheViewsAreThere) {
  MakeForm();
  const std::u16string request = EncodeField(kMsgSetConfig);
  form_->GetServerResponse(request);
  EXPECT_TRUE(calls_.empty());
  FakeAlert alert;
  FakeMalwareAlert malware;
  form_->SetViews({.alert = alert, .malwareAlert = malware});
  form_->GetServerResponse(request);
  EXPECT_EQ(calls_, std::vector<std::wstring>{L"configure driver"});
  EXPECT_EQ(alert.shown + malware.shown, 0);
}

}  // namespace
}  // namespace velm::test
