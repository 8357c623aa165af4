// The options window as a user meets it: shown from the settings file,
// switched, edited and saved through clicks and keys (the UI driver), with
// the words it sends to the service recorded; its layout on every page at
// 96 and 144 DPI, with a screenshot of each page.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <thread>

#include "client/settings/CryptedConfig.h"
#include "client/settings/OptionsFormUnit.h"
#include "shared/ProductSite.h"
#include "shared/WinHandle.h"
#include "testbed/uidriver/LayoutCheck.h"
#include "testbed/uidriver/UiDriver.h"
#include "testbed/harness/ClientHarness.h"
#include "tests/settings/TestPlatform.h"
#include "tests/ui/UiTestSupport.h"

namespace velm {
namespace {

namespace ud = ui_driver;
using ui::test::PumpUntil;

// The file held open by another program, sharing nothing, until the end of the scope.
class HeldFile {
 public:
  explicit HeldFile(const std::wstring& path)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    EXPECT_TRUE(handle_.valid()) << "the file could not be held";
  }

 private:
  UniqueHandle handle_;
};

std::wstring TempFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + name + std::to_wstring(::GetCurrentProcessId()) + L"\\";
}

class OptionsFormTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    folder_ = TempFolder(L"velm-options-");
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    file_ = folder_ + L"settings.dat";
    ::DeleteFileW(file_.c_str());
    config_ = std::make_unique<TCryptedConfig>(file_);
    form_ = std::make_unique<TOptionsForm>([this]() -> TCryptedConfig& { return *config_; },
                                           [this](std::u16string_view word) { sent_.emplace_back(word); },
                                           [this] { ++wizardOpened_; });
    form_->OpenTarget = [this](const std::wstring& target, int show) { opened_.emplace_back(target, show); };
  }
  void TearDown() override {
    form_.reset();
    config_.reset();
    for (const wchar_t* name : {L"settings.dat", L"a.exe", L"b.exe", L"c.exe"})
      ::DeleteFileW((folder_ + name).c_str());
    ::RemoveDirectoryW(folder_.c_str());
    UiTest::TearDown();
  }

  // What another program reads from the file now.
  std::unique_ptr<TCryptedConfig> Reread() const { return std::make_unique<TCryptedConfig>(file_); }

  // Handles what is waiting, then a little more, as a user's pause would.
  void Settle(DWORD ms = 150) {
    PumpUntil(
        app(), [] { return false; }, ms);
  }

  void Show(OptionsPage page = OptionsPage::Status) {
    // A pointer left over a link by an earlier case would show it in its hover colour.
    ::SetCursorPos(0, 0);
    form_->ShowOnPage(page);
    ASSERT_TRUE(PumpUntil(app(), [&] { return form_->Visible(); }));
    Settle();
  }

  // A user's click on a button or a label.
  void Click(const ui::WindowControl& control) {
    if (dynamic_cast<const ui::Button*>(&control)) {
      ud::Click(control.Handle());
    } else {
      ud::ClickAt(control.Handle());
    }
    Settle();
  }

  void Key(UINT vk) {
    ud::PressKey(form_->Handle(), vk);
    Settle();
  }

  // Ctrl (and Shift) held while the key goes through the message loop.
  void KeyWith(UINT vk, bool shift = false) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    BYTE held[256];
    std::copy(std::begin(keys), std::end(keys), std::begin(held));
    held[VK_CONTROL] = 0x80;
    if (shift) held[VK_SHIFT] = 0x80;
    ::SetKeyboardState(held);
    ud::PressKey(form_->Handle(), vk);
    Settle();
    ::SetKeyboardState(keys);
  }

  // Adds `path` through the Add button, as picked in the open-file dialog
  // (empty: the dialog cancelled).
  void AddThroughDialog(const ui::Button& addButton, const std::wstring& path) {
    int asked = 0;
    form_->ChooseFile = [&]() -> std::optional<std::wstring> {
      ++asked;
      if (path.empty()) return std::nullopt;
      return path;
    };
    Click(addButton);
    EXPECT_EQ(asked, 1);
  }

  std::wstring MakeFile(const wchar_t* name, const std::string& content) {
    const std::wstring path = folder_ + name;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    ::CloseHandle(h);
    return path;
  }

  void StoreList(std::wstring_view section, const BWList& list) {
    config_->EraseSection(section);
    SaveBWList(section, list, *config_);
  }

  // What the service does after an "always" answer, as another program: the
  // file as it is now, one entry more.
  void ServiceKeeps(std::wstring_view section, const BWListEntry& entry) {
    TCryptedConfig service(file_);
    BWList list;
    ReadBWList(section, list, service);
    list.push_back(entry);
    service.Update([&](TCryptedConfig& s) {
      s.RemoveSection(section);
      SetBWList(section, list, s);
    });
  }

  BWList StoredList(std::wstring_view section) const {
    BWList list;
    ReadBWList(section, list, *Reread());
    return list;
  }

  std::vector<uint8_t> FileBytes() const { return test::ReadAllBytes(file_); }

  bool IsBold(const ui::Label& label) const { return HasStyle(label.Font().style, ui::FontStyle::Bold); }
  bool IsUnderlined(const ui::Label& label) const {
    return HasStyle(label.Font().style, ui::FontStyle::Underline);
  }

  std::wstring folder_, file_;
  std::unique_ptr<TCryptedConfig> config_;
  std::unique_ptr<TOptionsForm> form_;
  std::vector<std::u16string> sent_;
  std::vector<std::pair<std::wstring, int>> opened_;
  int wizardOpened_ = 0;
};

const std::vector<std::u16string> kOneUpdate{u"SETTINGS_UPDATED"};

TEST_F(OptionsFormTest, WindowAndControlsAsDesigned) {
  TOptionsForm& f = *form_;
  EXPECT_EQ(f.Caption(), L"Velmora Settings");
  RECT client{};
  ::GetClientRect(f.Handle(), &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 507);
  const LONG_PTR style = ::GetWindowLongPtrW(f.Handle(), GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME) << "fixed border";
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(::GetWindowLongPtrW(f.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_EQ(f.OptionsPageControl.PageCount(), 5);
  const wchar_t* pages[] = {L"Status", L"Online Updates", L"Allow List", L"Deny List", L"About"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.OptionsPageControl.Page(i).Caption(), pages[i]);
  EXPECT_EQ(f.OKButton.Text(), L"&OK");
  EXPECT_EQ(f.CancelButton.Text(), L"&Cancel");
  EXPECT_EQ(f.HelpButton.Text(), L"&Help");
  EXPECT_EQ(f.AddAllowListButton.Text(), L"&Add...");
  EXPECT_EQ(f.DelDenyListButton.Text(), L"&Delete");
  EXPECT_EQ(f.UpdateButton.Text(), L"Update Now...");
  EXPECT_EQ(f.AdjustUpdateOptionsLabel.Text(), L"Adjust update options ");
  EXPECT_EQ(
      f.DenyListText.Text(),
      L"Velmora will automatically deny every action of applications listed here. No alerts will be shown "
      L"for the applications from this list. ");
  EXPECT_EQ(f.StatusBar.PanelCount(), 1);
  EXPECT_EQ(f.RemindComboBox.Count(), 10);
  EXPECT_EQ(f.RemindComboBox.ItemText(f.RemindComboBox.ItemIndex()), L"1 week");
  EXPECT_EQ(f.RemindComboBox.ItemText(9), L"Never");
  EXPECT_EQ(::SendMessageW(f.TrustedListBox.Handle(), LB_GETHORIZONTALEXTENT, 0, 0), 800);
  EXPECT_EQ(f.OpenDialog.Title(), L"Select the application you want to add to the list");
  EXPECT_EQ(f.OpenDialog.Filter(), L"Executable files (*.exe)|*.exe|All files (*.*)|*.*");
  EXPECT_FALSE(f.Image1.Empty());
  EXPECT_EQ(f.Image1.DesignBounds().width, 129);
  EXPECT_EQ(f.Image1.DesignBounds().height, 165);
  EXPECT_EQ(f.ProductNameLabel.Font().face, L"Segoe UI");
  EXPECT_EQ(f.ProductNameLabel.Font().points, 12);
  EXPECT_EQ(f.ProductNameLabel.Font().color, ui::Color::FromRgb(0x3A, 0x5A, 0xAB));
  EXPECT_EQ(f.UserAccountText.Font().points, 8);
  EXPECT_EQ(f.OnlineUpdatesText.Font().points, 9);
  EXPECT_EQ(f.ChildFont().face, L"Tahoma");
  EXPECT_EQ(f.LinkLabel1.Font().color, ui::Color::FromRgb(0x00, 0x66, 0xCC));
}

TEST_F(OptionsFormTest, ShowsTheStoredSwitchesAndDatabaseState) {
  config_->WriteInteger(kSectionCommon, kKeyAlerts, 0);
  Show();
  TOptionsForm& f = *form_;
  EXPECT_FALSE(f.UserAccountProtectionOn);
  EXPECT_TRUE(IsBold(f.UserAccountOffLabel)) << "Off in force";
  EXPECT_EQ(f.UserAccountOffLabel.Font().color, ui::Color::System(COLOR_WINDOWTEXT));
  EXPECT_FALSE(IsBold(f.UserAccountOnLabel));
  EXPECT_EQ(f.UserAccountOnLabel.Font().color, ui::Color::FromRgb(0x00, 0x66, 0xCC)) << "On is the link";
  EXPECT_TRUE(f.AutoScanOn) << "RedAlerts missing reads as on";
  EXPECT_TRUE(IsBold(f.AutoScanOnLabel));
  EXPECT_EQ(f.StatusDBItemsLabel.Text(), L"354665");
  EXPECT_EQ(f.OnlineDBItemsLabel.Text(), L"354665");
  const std::wstring lastUpdate =
      LastUpdateText(config_->LastUpdate(), config_->Platform().regional.Formats());
  EXPECT_FALSE(lastUpdate.empty());
  EXPECT_EQ(f.StatusLastUpdLabel.Text().substr(0, 6), lastUpdate.substr(0, 6))
      << "now, in the user's formats";

  // Set back (as the tray menu does) and to 5: On; a stored date and count show as stored.
  Click(f.CancelButton);
  config_->WriteInteger(kSectionCommon, kKeyAlerts, 5);
  config_->WriteInteger(kSectionCommon, kKeyItemsAtDB, 1234567);
  const double stored = 46003.75;  // 12 Dec 2025 18:00
  config_->WriteDateTime(kSectionCommon, kKeyLastUpdate, stored);
  Show();
  EXPECT_TRUE(f.UserAccountProtectionOn);
  EXPECT_TRUE(IsBold(f.UserAccountOnLabel));
  EXPECT_EQ(f.OnlineDBItemsLabel.Text(), L"1234567");
  EXPECT_EQ(f.OnlineLastUpdLabel.Text(), LastUpdateText(stored, config_->Platform().regional.Formats()));
  EXPECT_EQ(f.StatusLastUpdLabel.Text(), f.OnlineLastUpdLabel.Text());
}

TEST_F(OptionsFormTest, ThePairsSwitchOnlyThroughTheirLink) {
  Show();
  TOptionsForm& f = *form_;
  // The bold, active "On" twice: still On; OK leaves it on (no change, no write).
  Click(f.UserAccountOnLabel);
  Click(f.UserAccountOnLabel);
  EXPECT_TRUE(f.UserAccountProtectionOn);
  EXPECT_TRUE(IsBold(f.UserAccountOnLabel));
  Click(f.OKButton);
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(Reread()->ReadInteger(kSectionCommon, kKeyAlerts, kDefaultAlerts), 1);
  EXPECT_EQ(sent_, kOneUpdate);

  // The Off links switch both pairs off; OK stores 0 and 0.
  Show();
  Click(f.UserAccountOffLabel);
  Click(f.AutoScanOffLabel);
  EXPECT_FALSE(f.UserAccountProtectionOn);
  EXPECT_FALSE(f.AutoScanOn);
  EXPECT_TRUE(IsBold(f.AutoScanOffLabel));
  EXPECT_FALSE(IsBold(f.AutoScanOnLabel));
  Click(f.OKButton);
  auto reread = Reread();
  EXPECT_EQ(reread->ReadInteger(kSectionCommon, kKeyAlerts, -1), 0);
  EXPECT_EQ(reread->ReadInteger(kSectionCommon, kKeyRedAlerts, -1), 0);
  EXPECT_EQ(sent_.size(), 2u);

  // A switch changed and cancelled is forgotten: the next showing reads the file.
  Show();
  Click(f.AutoScanOnLabel);
  EXPECT_TRUE(f.AutoScanOn);
  Click(f.CancelButton);
  Show();
  EXPECT_FALSE(f.AutoScanOn);
  EXPECT_EQ(sent_.size(), 2u) << "Cancel sends nothing";
}

TEST_F(OptionsFormTest, OnlyTheLinkOfAPairReactsToTheMouse) {
  Show();
  TOptionsForm& f = *form_;
  ud::MoveMouseOver(f.UserAccountOffLabel.Handle());
  Settle();
  EXPECT_TRUE(IsUnderlined(f.UserAccountOffLabel));
  EXPECT_EQ(f.UserAccountOffLabel.Font().color, ui::Color::FromRgb(0x33, 0x99, 0xFF));
  ud::MoveMouseOver(f.UserAccountOnLabel.Handle());
  Settle();
  EXPECT_FALSE(IsUnderlined(f.UserAccountOffLabel)) << "left again";
  EXPECT_EQ(f.UserAccountOffLabel.Font().color, ui::Color::FromRgb(0x00, 0x66, 0xCC));
  EXPECT_FALSE(IsUnderlined(f.UserAccountOnLabel)) << "the label in force does not react";
  EXPECT_EQ(f.UserAccountOnLabel.Font().color, ui::Color::System(COLOR_WINDOWTEXT));
  ud::MoveMouseOver(f.UpdateNowLabel.Handle());
  Settle();
  EXPECT_TRUE(IsUnderlined(f.UpdateNowLabel));
  EXPECT_EQ(f.UpdateNowLabel.Font().color, ui::Color::FromRgb(0x33, 0x99, 0xFF));
  ud::MoveMouseAway(f.UpdateNowLabel.Handle());
  Settle();
  EXPECT_FALSE(IsUnderlined(f.UpdateNowLabel));
}

TEST_F(OptionsFormTest, DeleteSelectsTheItemInThePlaceOrTheNewLast) {
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}, {L"c:\\c.exe", {5, 6}}});
  Show(OptionsPage::AllowList);
  TOptionsForm& f = *form_;
  BWListBox& box = f.TrustedListBox;
  ASSERT_EQ(box.Count(), 3);
  EXPECT_EQ(box.ItemText(1), L"c:\\b.exe");
  EXPECT_EQ(box.Data(2).Checksums, TChecksums(5, 6));

  Click(f.DelAllowListButton);
  EXPECT_EQ(box.Count(), 3) << "nothing selected, nothing deleted";

  box.SetItemIndex(2);  // the last of three
  Click(f.DelAllowListButton);
  ASSERT_EQ(box.Count(), 2);
  EXPECT_EQ(box.ItemIndex(), 1);
  EXPECT_EQ(box.ItemText(1), L"c:\\b.exe");

  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}, {L"c:\\c.exe", {5, 6}}});
  Click(f.CancelButton);
  Show(OptionsPage::AllowList);
  ASSERT_EQ(box.Count(), 3) << "a deletion is forgotten without OK";
  box.SetItemIndex(1);  // the middle one
  Click(f.DelAllowListButton);
  ASSERT_EQ(box.Count(), 2);
  EXPECT_EQ(box.ItemIndex(), 1);
  EXPECT_EQ(box.ItemText(1), L"c:\\c.exe") << "the item that moved into its place";
  EXPECT_EQ(box.Data(1).Checksums, TChecksums(5, 6));

  // OK saves the shorter list: no entry of the longer one is left behind.
  Click(f.OKButton);
  BWList saved;
  auto reread = Reread();
  ReadBWList(kTrustedSection, saved, *reread);
  EXPECT_EQ(saved, (BWList{{L"c:\\a.exe", {1, 2}}, {L"c:\\c.exe", {5, 6}}}));
  EXPECT_FALSE(reread->ValueExists(kTrustedSection, L"F2"));
}

TEST_F(OptionsFormTest, OkWithAnEmptyAllowListRemovesTheSection) {
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}});
  StoreList(kNotTrustedSection, {{L"c:\\bad.exe", {7, 8}}});
  Show(OptionsPage::AllowList);
  form_->TrustedListBox.SetItemIndex(0);
  Click(form_->DelAllowListButton);
  EXPECT_EQ(form_->TrustedListBox.Count(), 0);
  Click(form_->DelAllowListButton);  // an empty box: nothing happens
  Click(form_->OKButton);
  auto reread = Reread();
  EXPECT_EQ(reread->Contents().FindSection(kTrustedSection), nullptr);
  EXPECT_EQ(reread->ReadInteger(kNotTrustedSection, kKeyCount, 0), 1);
  EXPECT_EQ(sent_, kOneUpdate);
}

TEST_F(OptionsFormTest, NothingIsWrittenBeforeOkAndCancelForgetsAdditionsAndDeletions) {
  const std::wstring file = MakeFile(L"a.exe", "abc");
  StoreList(kNotTrustedSection, {{L"c:\\old.exe", {1, 2}}});
  const std::vector<uint8_t> before = FileBytes();
  Show(OptionsPage::DenyList);
  form_->NotTrustedListBox.SetItemIndex(0);
  Click(form_->DelDenyListButton);
  AddThroughDialog(form_->AddDenyListButton, L"  " + file);
  std::wstring lowered = file;
  for (wchar_t& c : lowered) c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  ASSERT_EQ(form_->NotTrustedListBox.Count(), 1);
  EXPECT_EQ(form_->NotTrustedListBox.ItemText(0), lowered);
  EXPECT_EQ(FileBytes(), before) << "Add writes nothing";

  // The dialog cancelled: nothing added.
  AddThroughDialog(form_->AddDenyListButton, L"");
  EXPECT_EQ(form_->NotTrustedListBox.Count(), 1);

  Click(form_->CancelButton);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(FileBytes(), before) << "Cancel writes nothing";
  Show(OptionsPage::DenyList);
  ASSERT_EQ(form_->NotTrustedListBox.Count(), 1);
  EXPECT_EQ(form_->NotTrustedListBox.ItemText(0), L"c:\\old.exe") << "the deletion and the addition are forgotten";

  // Added again and OK: saved with its checksums.
  AddThroughDialog(form_->AddDenyListButton, file);
  Click(form_->OKButton);
  EXPECT_EQ(StoredList(kNotTrustedSection), (BWList{{L"c:\\old.exe", {1, 2}}, {lowered, {97, 297}}}));
  EXPECT_EQ(sent_, kOneUpdate);
}

TEST_F(OptionsFormTest, OkKeepsWhatAnotherProgramWroteWhileTheWindowWasOpen) {
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}, {L"c:\\c.exe", {5, 6}}});
  const std::wstring file = MakeFile(L"b.exe", "abc");
  Show(OptionsPage::AllowList);
  TOptionsForm& f = *form_;
  // The user deletes b, adds a file and switches protection off...
  f.TrustedListBox.SetItemIndex(1);
  Click(f.DelAllowListButton);
  AddThroughDialog(f.AddAllowListButton, file);
  f.OptionsPageControl.SetPageIndex(0);
  Settle();
  Click(f.UserAccountOffLabel);
  // ...while the service keeps a program on each list after "always"
  // answers and the tray menu switches scanning off.
  ServiceKeeps(kTrustedSection, {L"c:\\service\\allowed.exe", {7, 7}});
  ServiceKeeps(kNotTrustedSection, {L"c:\\service\\denied.exe", {8, 8}});
  TCryptedConfig(file_).WriteInteger(kSectionCommon, kKeyRedAlerts, 0);
  Click(f.OKButton);
  ASSERT_FALSE(f.Visible());

  std::wstring lowered = file;
  for (wchar_t& c : lowered) c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  EXPECT_EQ(StoredList(kTrustedSection), (BWList{{L"c:\\a.exe", {1, 2}},
                                                 {L"c:\\c.exe", {5, 6}},
                                                 {L"c:\\service\\allowed.exe", {7, 7}},
                                                 {lowered, {97, 297}}}));
  EXPECT_EQ(StoredList(kNotTrustedSection), (BWList{{L"c:\\service\\denied.exe", {8, 8}}}));
  auto reread = Reread();
  EXPECT_EQ(reread->ReadInteger(kSectionCommon, kKeyAlerts, -1), 0);
  EXPECT_EQ(reread->ReadInteger(kSectionCommon, kKeyRedAlerts, -1), 0) << "the tray's switch is not put back";
  EXPECT_EQ(sent_, kOneUpdate);
}

TEST_F(OptionsFormTest, AWindowThatCouldNotReadTheFileNeitherShowsNorSaves) {
  // The first showing, with the file held by another program.
  {
    HeldFile held(file_);
    EXPECT_THROW(form_->ShowOnPage(OptionsPage::AllowList), TFileError);
  }
  Settle();
  EXPECT_FALSE(form_->Visible());
  const std::vector<uint8_t> empty = FileBytes();
  form_->OKButtonClick();  // as a stray Enter would
  EXPECT_EQ(FileBytes(), empty);
  EXPECT_TRUE(sent_.empty());

  // A later showing: a deletion cancelled, then the file held again.
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}});
  Show(OptionsPage::AllowList);
  form_->TrustedListBox.SetItemIndex(0);
  Click(form_->DelAllowListButton);
  Click(form_->CancelButton);
  const std::vector<uint8_t> before = FileBytes();
  {
    HeldFile held(file_);
    EXPECT_THROW(form_->ShowOnPage(OptionsPage::AllowList), TFileError);
  }
  Settle();
  EXPECT_FALSE(form_->Visible());
  form_->OKButtonClick();
  int asked = 0;
  form_->ChooseFile = [&]() -> std::optional<std::wstring> {
    ++asked;
    return MakeFile(L"c.exe", "abc");
  };
  form_->AddAllowListButtonClick();
  EXPECT_EQ(asked, 0) << "no Add in a window that was not filled";
  form_->OKButtonClick();
  EXPECT_EQ(FileBytes(), before) << "the cancelled deletion is not saved";
  EXPECT_TRUE(sent_.empty());
  // Once the file can be read, the window shows what it holds.
  Show(OptionsPage::AllowList);
  EXPECT_EQ(form_->TrustedListBox.Count(), 2);
}

TEST_F(OptionsFormTest, AListHoldsOnlyTheEntriesThatExist) {
  // 2,000,000,000 stated, two blank entries, one real one.
  config_->Update([](TCryptedConfig& s) {
    s.SetString(kTrustedSection, kKeyCount, L"2000000000");
    s.SetString(kTrustedSection, L"F0", L"");
    s.SetString(kTrustedSection, L"F1", L"c:\\real.exe");
    s.SetString(kNotTrustedSection, kKeyCount, L"2000000000");
  });
  Show(OptionsPage::AllowList);
  ASSERT_EQ(form_->TrustedListBox.Count(), 1);
  EXPECT_EQ(form_->TrustedListBox.ItemText(0), L"c:\\real.exe");
  EXPECT_EQ(form_->NotTrustedListBox.Count(), 0);
  // A change to the list writes what it holds, no blank entries.
  AddThroughDialog(form_->AddAllowListButton, MakeFile(L"a.exe", "abc"));
  Click(form_->OKButton);
  auto reread = Reread();
  EXPECT_EQ(reread->ReadInteger(kTrustedSection, kKeyCount, -1), 2);
  EXPECT_FALSE(reread->ValueExists(kTrustedSection, L"F2"));
  EXPECT_LT(FileBytes().size(), 200u);
}

TEST_F(OptionsFormTest, AnAdditionPastTheFileLimitIsRefusedWithAReason) {
  // A deny list that leaves less room than one more entry takes.
  BWList big;
  const std::wstring padding(3000, L'p');
  for (int i = 0; i < 1350; ++i) big.push_back({L"c:\\" + padding + std::to_wstring(i) + L".exe", {i, i}});
  const auto sizeWith = [&](size_t fill) {
    BWList list = big;
    list.push_back({L"c:\\" + std::wstring(fill, L'q') + L".exe", {1, 1}});
    return config_->FileSizeWith([&](TCryptedConfig& s) {
      s.RemoveSection(kNotTrustedSection);
      SetBWList(kNotTrustedSection, list, s);
    });
  };
  const uint64_t overhead = sizeWith(0);
  ASSERT_LT(overhead + 100, kMaxSettingsFileSize);
  // The last entry fills the room but for 30 bytes.
  const size_t fill = static_cast<size_t>(kMaxSettingsFileSize - overhead - 30);
  big.push_back({L"c:\\" + std::wstring(fill, L'q') + L".exe", {1, 1}});
  StoreList(kNotTrustedSection, big);
  ASSERT_EQ(FileBytes().size(), kMaxSettingsFileSize - 30);
  const std::vector<uint8_t> before = FileBytes();

  std::vector<std::wstring> told;
  form_->ShowMessage = [&](const std::wstring& text) { told.push_back(text); };
  Show(OptionsPage::DenyList);
  const int shown = form_->NotTrustedListBox.Count();
  AddThroughDialog(form_->AddDenyListButton, MakeFile(L"a.exe", "abc"));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(L"limit"), std::wstring::npos) << ui::test::Narrow(told[0]);
  EXPECT_EQ(form_->NotTrustedListBox.Count(), shown) << "not added";
  Click(form_->OKButton);
  EXPECT_EQ(FileBytes(), before);
  EXPECT_NO_THROW(Reread()) << "the file stays one the client reads";
}

TEST_F(OptionsFormTest, APathTheCodePageLacksIsStoredAsItIs) {
  const std::wstring dir = folder_ + L"V\u00e9lmora \u0422\u0435\u0441\u0442";
  ::CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring file = dir + L"\\app.exe";
  {
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(h, "abc", 3, &written, nullptr);
    ::CloseHandle(h);
  }
  Show(OptionsPage::DenyList);
  AddThroughDialog(form_->AddDenyListButton, file);
  Click(form_->OKButton);
  std::wstring lowered = file;
  for (wchar_t& c : lowered) c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  const BWList stored = StoredList(kNotTrustedSection);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Path, lowered) << "names the file, no question marks";
  EXPECT_EQ(::GetFileAttributesW(stored[0].Path.c_str()) == INVALID_FILE_ATTRIBUTES, false);
  Show(OptionsPage::DenyList);
  ASSERT_EQ(form_->NotTrustedListBox.Count(), 1);
  EXPECT_EQ(form_->NotTrustedListBox.ItemText(0), lowered) << "reopened";
  Click(form_->CancelButton);
  ::DeleteFileW(file.c_str());
  ::RemoveDirectoryW(dir.c_str());
}

TEST_F(OptionsFormTest, ListsShowNamesPlainlyAndKeepThemAsStored) {
  const std::wstring reversed = L"c:\\invoice\u202efdp.exe";
  StoreList(kTrustedSection, {{reversed, {1, 2}}, {L"c:\\pad" + std::wstring(40, L' ') + L".exe", {3, 4}}});
  Show(OptionsPage::AllowList);
  TOptionsForm& f = *form_;
  ASSERT_EQ(f.TrustedListBox.Count(), 2);
  EXPECT_EQ(f.TrustedListBox.ItemText(0), L"c:\\invoice<U+202E>fdp.exe");
  EXPECT_EQ(f.TrustedListBox.ItemText(1), L"c:\\pad <40 blanks> .exe");
  EXPECT_EQ(f.TrustedListBox.Data(0).Path, reversed);
  // Saving another change keeps the entry's own bytes.
  f.TrustedListBox.SetItemIndex(1);
  Click(f.DelAllowListButton);
  Click(f.OKButton);
  EXPECT_EQ(StoredList(kTrustedSection), (BWList{{reversed, {1, 2}}}));
}

// The real dialog, answered as a user would: the typed file is added.
TEST_F(OptionsFormTest, TheOpenDialogsFileIsAdded) {
  const std::wstring file = MakeFile(L"b.exe", "abc");
  Show(OptionsPage::AllowList);
  std::atomic<bool> answered = false;
  std::thread answer([&] {
    EXPECT_TRUE(ud::AnswerOpenDialog(L"Select the application you want to add to the list", file, 10000));
    answered = true;
  });
  ud::ClickAt(form_->AddAllowListButton.Handle());
  PumpUntil(
      app(), [&] { return answered.load(); }, 20000);
  answer.join();
  Settle();
  ASSERT_EQ(form_->TrustedListBox.Count(), 1);
  EXPECT_EQ(form_->TrustedListBox.Data(0).Checksums, TChecksums(97, 297));
}

TEST_F(OptionsFormTest, AFileChangedByAnotherProgramIsShownFresh) {
  Show();
  EXPECT_TRUE(form_->UserAccountProtectionOn);
  Click(form_->OKButton);
  // velmcfg, another process, changes the file between two showings.
  DWORD code = 1;
  test::RunHelper(L"velmcfg.exe", L"set \"" + file_ + L"\" Common Alerts 0", &code);
  ASSERT_EQ(code, 0u);
  Show();
  EXPECT_FALSE(form_->UserAccountProtectionOn);
  EXPECT_TRUE(IsBold(form_->UserAccountOffLabel));
}

TEST_F(OptionsFormTest, OneUpdateWordPerOkAndNoneForCancelOrTheCloseBox) {
  TOptionsForm& f = *form_;
  Show();
  Click(f.CancelButton);
  EXPECT_FALSE(f.Visible());
  Show();
  ::PostMessageW(f.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  Settle();
  EXPECT_FALSE(f.Visible()) << "the close box hides";
  Show();
  Key(VK_ESCAPE);
  EXPECT_FALSE(f.Visible()) << "Esc is Cancel";
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(Reread()->ValueExists(kSectionCommon, kKeyAlerts)) << "nothing saved";

  // Enter from the list box is OK.
  Show(OptionsPage::AllowList);
  Click(f.UserAccountOffLabel);
  f.TrustedListBox.SetFocus();
  Key(VK_RETURN);
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(sent_, kOneUpdate);
  EXPECT_EQ(Reread()->ReadInteger(kSectionCommon, kKeyAlerts, -1), 0);
}

TEST_F(OptionsFormTest, TheStoredReminderChoiceIsShownAndKeptByOk) {
  TOptionsForm& f = *form_;
  config_->WriteInteger(kSectionCommon, kKeyRemindPeriod, 9);  // "Never"
  Show(OptionsPage::OnlineUpdates);
  EXPECT_EQ(f.RemindComboBox.ItemIndex(), 9);
  // OK after another change keeps "Never".
  Click(f.UserAccountOffLabel);
  Click(f.OKButton);
  EXPECT_EQ(Reread()->ReadInteger(kSectionCommon, kKeyRemindPeriod, -1), 9);

  Show(OptionsPage::OnlineUpdates);
  EXPECT_EQ(f.RemindComboBox.ItemIndex(), 9);
  f.RemindComboBox.SetFocus();
  Key(VK_UP);  // "1 year"
  EXPECT_EQ(f.RemindComboBox.ItemIndex(), 8);
  Click(f.CancelButton);
  EXPECT_EQ(Reread()->ReadInteger(kSectionCommon, kKeyRemindPeriod, -1), 9);
  Show(OptionsPage::OnlineUpdates);
  EXPECT_EQ(f.RemindComboBox.ItemIndex(), 9) << "a cancelled choice is forgotten";
  f.RemindComboBox.SetFocus();
  Key(VK_UP);
  Click(f.OKButton);
  EXPECT_EQ(Reread()->ReadInteger(kSectionCommon, kKeyRemindPeriod, -1), 8);

  // Nothing stored: "1 week".
  config_->WriteString(kSectionCommon, kKeyRemindPeriod, L"junk");
  Show(OptionsPage::OnlineUpdates);
  EXPECT_EQ(f.RemindComboBox.ItemIndex(), 1);
}

TEST_F(OptionsFormTest, PagesByTheCallerTheLinkAndCtrlTab) {
  TOptionsForm& f = *form_;
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}});
  Show(OptionsPage::About);
  EXPECT_EQ(f.Page(), OptionsPage::About);
  // Shown already: only the page changes, nothing is read again.
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}});
  f.ShowOnPage(OptionsPage::AllowList);
  Settle();
  EXPECT_EQ(f.Page(), OptionsPage::AllowList);
  EXPECT_TRUE(f.TrustedListBox.Visible() && ::IsWindowVisible(f.TrustedListBox.Handle()));
  EXPECT_EQ(f.TrustedListBox.Count(), 1);

  KeyWith(VK_TAB);
  EXPECT_EQ(f.Page(), OptionsPage::DenyList);
  KeyWith(VK_TAB);
  KeyWith(VK_TAB);
  EXPECT_EQ(f.Page(), OptionsPage::Status) << "wraps around";
  KeyWith(VK_TAB, true);
  EXPECT_EQ(f.Page(), OptionsPage::About);

  f.OptionsPageControl.SetPageIndex(0);
  Click(f.AdjustUpdateOptionsLabel);
  EXPECT_EQ(f.Page(), OptionsPage::OnlineUpdates);

  // A click on a tab.
  HWND tabs = f.OptionsPageControl.TabsHandle();
  RECT tab{};
  TabCtrl_GetItemRect(tabs, 3, &tab);
  const LPARAM at = MAKELPARAM((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  ::PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(tabs, WM_LBUTTONUP, 0, at);
  Settle();
  EXPECT_EQ(f.Page(), OptionsPage::DenyList);
}

// Tab goes through the tabs, the page's controls and the buttons; Alt and a
// button's underlined letter presses it.
TEST_F(OptionsFormTest, TheKeyboardReachesEveryControl) {
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}});
  Show(OptionsPage::AllowList);
  TOptionsForm& f = *form_;
  const HWND expected[] = {f.OptionsPageControl.TabsHandle(),
                           f.TrustedListBox.Handle(),
                           f.AddAllowListButton.Handle(),
                           f.DelAllowListButton.Handle(),
                           f.OKButton.Handle(),
                           f.CancelButton.Handle(),
                           f.HelpButton.Handle()};
  ::SetFocus(expected[0]);
  for (size_t i = 1; i <= std::size(expected); ++i) {
    Key(VK_TAB);
    EXPECT_EQ(::GetFocus(), expected[i % std::size(expected)]) << "after " << i << " Tab presses";
  }
  f.TrustedListBox.SetFocus();
  f.TrustedListBox.SetItemIndex(0);
  ::PostMessageW(f.TrustedListBox.Handle(), WM_SYSCHAR, L'd', 1 << 29);  // Alt+D: "&Delete"
  Settle();
  ASSERT_EQ(f.TrustedListBox.Count(), 1);
  EXPECT_EQ(f.TrustedListBox.ItemText(0), L"c:\\b.exe");
  EXPECT_TRUE(f.Visible());
}

TEST_F(OptionsFormTest, UpdateHelpAndWebLinks) {
  TOptionsForm& f = *form_;
  Show();
  Click(f.UpdateNowLabel);
  f.OptionsPageControl.SetPageIndex(1);
  Click(f.UpdateButton);
  EXPECT_EQ(wizardOpened_, 2);
  Click(f.HelpButton);
  f.OptionsPageControl.SetPageIndex(4);
  Settle();
  Click(f.LinkLabel1);
  Click(f.LinkLabel2);
  Click(f.LinkLabel3);
  ASSERT_EQ(opened_.size(), 4u);
  EXPECT_TRUE(opened_[0].first.ends_with(L"\\Help\\Help.chm")) << ui::test::Narrow(opened_[0].first);
  EXPECT_EQ(opened_[0].second, SW_SHOWMAXIMIZED);
  EXPECT_EQ(f.LinkLabel1.Text(), std::wstring(kProductSite));
  EXPECT_EQ(opened_[1], std::make_pair(ProductPage(L"/"), SW_HIDE));
  EXPECT_EQ(opened_[2], std::make_pair(ProductPage(L"/what-is-velmora/"), SW_HIDE));
  EXPECT_EQ(opened_[3], std::make_pair(ProductPage(L"/support/"), SW_HIDE));
  EXPECT_TRUE(f.Visible()) << "none of them closes the window";
  EXPECT_TRUE(sent_.empty());
}

// Every page with the longest texts it shows, at 96 DPI and after a move to a 144 DPI monitor.
TEST_F(OptionsFormTest, EveryPageReadsWholeAt96And144Dpi) {
  StoreList(kTrustedSection, {{L"c:\\program files\\fixture works gmbh\\fixture tool deluxe professional "
                               L"edition\\components\\fixture-tool-deluxe-helper-service.exe",
                               {1, 2}},
                              {L"c:\\downloads\\invoice\u202efdp.exe", {3, 4}}});  // shown plainly
  config_->WriteInteger(kSectionCommon, kKeyItemsAtDB, 2147483647);
  config_->WriteInteger(kSectionCommon, kKeyAlerts, 0);
  Show();
  const wchar_t* names[] = {L"options-status", L"options-online-updates", L"options-allow-list",
                            L"options-deny-list", L"options-about"};
  for (const unsigned dpi : {96u, 144u}) {
    if (dpi != 96) {
      RECT suggested{0, 0, 900, 900};
      ::SendMessageW(form_->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
      ASSERT_EQ(form_->DpiValue(), dpi);
    }
    for (int page = 0; page < 5; ++page) {
      SCOPED_TRACE(std::to_string(dpi) + " DPI, page " + std::to_string(page));
      form_->OptionsPageControl.SetPageIndex(page);
      ::RedrawWindow(form_->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      Settle(300);
      const auto problems = ud::LayoutProblems(form_->Handle(), dpi);
      std::wstring joined;
      for (const auto& p : problems) joined += p + L"\n";
      EXPECT_TRUE(problems.empty()) << ui::test::Narrow(joined);
      test::SaveScreenshot(form_->Handle(), names[page] + (dpi == 96 ? std::wstring() : L"-144dpi"));
    }
  }
}

}  // namespace
}  // namespace velm
