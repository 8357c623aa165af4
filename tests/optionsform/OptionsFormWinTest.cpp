// The options window as a user meets it: shown from the settings file,
// switched, edited and saved through clicks and keys (the UI driver), with
// the words it sends to the service recorded; its layout on every page at
// 96 and 144 DPI, with a screenshot of each page.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "client/database/DbSignature.h"
#include "client/settings/CryptedConfig.h"
#include "client/settings/OptionsFormUnit.h"
#include "shared/AppFolders.h"
#include "shared/FileLayer.h"
#include "shared/ProductSite.h"
#include "shared/Utf8.h"
#include "shared/WinHandle.h"
#include "testbed/uidriver/LayoutCheck.h"
#include "testbed/uidriver/UiDriver.h"
#include "testbed/harness/ClientHarness.h"
#include "tests/settings/TestPlatform.h"
#include "tests/ui/UiTestSupport.h"
#include "tools/velmdb/DbSigner.h"

namespace velm {
namespace {

namespace ud = ui_driver;
using ui::test::PumpUntil;

// The file held open by another program, sharing nothing, until the end of the scope.
class HeldFile {
 public:
  // Share mode 0 makes any other open of the same path fail with a sharing violation until this
  // object is destroyed. A failed open is recorded as a test failure, not thrown.
  explicit HeldFile(const std::wstring& path)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    EXPECT_TRUE(handle_.valid()) << "the file could not be held";
  }

 private:
  // Closed when the HeldFile leaves its scope, which releases the file for the next read.
  UniqueHandle handle_;
};

// The tree's test key, whose public half the programs trust (VELM_DB_TEST_KEY).
dbsigner::KeyPair TestKey() {
  // The variable names a file that holds the private key. If it is unset or empty, the calling
  // test stops with an exception.
  const char* path = std::getenv("VELM_DB_TEST_KEY");
  if (!path || !*path) throw std::runtime_error("VELM_DB_TEST_KEY names no signing key");
  const std::vector<uint8_t> text = ReadWholeFile(FromUtf8(path), 4096);
  return dbsigner::ParsePrivateKey(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// As an update leaves the data folder: database.db, then its signature.
void InstallDatabase(uint64_t version, bool forged = false) {
  const std::wstring folder = DataFolder();
  velm::CreateFolders(folder);
  // The content is the same for every call; only the version and whether the signature is altered
  // vary.
  const std::vector<uint8_t> database(2000, 0x5A);
  TDbSignature signature = dbsigner::SignDatabase(database, version, TestKey());
  // Flipping one bit of the signature leaves size and hash matching, so only the signature check
  // fails.
  if (forged) signature.signature[5] ^= 1;
  // database.db is written before its signature, in the order an update leaves them.
  ReplaceFileWith(folder + L"database.db", database);
  ReplaceFileWith(folder + L"database.db.sig", SerializeDbSignature(signature));
}

void RemoveDatabase() {
  // SetUp and TearDown both call this, so no case sees a database left by another.
  for (const wchar_t* name : {L"database.db", L"database.db.sig"}) RemoveFile(DataFolder() + name);
}

std::wstring TempFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  // The process id in the name keeps test processes that run at the same time apart. The trailing
  // backslash lets callers append file names directly.
  return std::wstring(temp) + name + std::to_wstring(::GetCurrentProcessId()) + L"\\";
}

class OptionsFormTest : public ui::test::UiTest {
 protected:
  // Each case starts with no database and no settings file. The form is handed a getter for
  // config_, a sink that records each word sent to the service, and a counter for wizard openings.
  void SetUp() override {
    UiTest::SetUp();
    RemoveDatabase();
    folder_ = TempFolder(L"velm-options-");
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    file_ = folder_ + L"settings.dat";
    ::DeleteFileW(file_.c_str());
    config_ = std::make_unique<TCryptedConfig>(file_);
    // The getter returns the live *config_, so values the test writes through config_ before a
    // showing are the ones that showing can read.
    form_ = std::make_unique<TOptionsForm>([this]() -> TCryptedConfig& { return *config_; },
                                           [this](std::u16string_view word) { sent_.emplace_back(word); },
                                           [this] { ++wizardOpened_; });
    // Replacing OpenTarget keeps help files and web pages from opening. Each request is recorded
    // with its show command instead.
    form_->OpenTarget = [this](const std::wstring& target, int show) { opened_.emplace_back(target, show); };
  }
  void TearDown() override {
    // The form goes first, because it reaches the config through the getter captured in SetUp.
    form_.reset();
    config_.reset();
    // Only the file names the cases create are deleted. RemoveDirectoryW then fails and leaves the
    // folder in place if anything else is still in it.
    for (const wchar_t* name : {L"settings.dat", L"a.exe", L"b.exe", L"c.exe"})
      ::DeleteFileW((folder_ + name).c_str());
    ::RemoveDirectoryW(folder_.c_str());
    RemoveDatabase();
    UiTest::TearDown();
  }

  // What another program reads from the file now.
  std::unique_ptr<TCryptedConfig> Reread() const { return std::make_unique<TCryptedConfig>(file_); }

  // Handles what is waiting, then a little more, as a user's pause would.
  void Settle(DWORD ms = 150) {
    // The predicate never holds, so this pumps messages for the whole ms.
    PumpUntil(
        app(), [] { return false; }, ms);
  }

  void Show(OptionsPage page = OptionsPage::Status) {
    // A pointer left over a link by an earlier case would show it in its hover colour.
    ::SetCursorPos(0, 0);
    form_->ShowOnPage(page);
    // An ASSERT inside a helper returns only from Show; the calling test carries on after the
    // failure is recorded.
    ASSERT_TRUE(PumpUntil(app(), [&] { return form_->Visible(); }));
    Settle();
  }

  // A user's click on a button or a label.
  void Click(const ui::WindowControl& control) {
    // Buttons get a button click. Anything else, such as the On and Off labels of a switch pair,
    // is clicked at its position.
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
    // keys keeps the state from before the press and is restored afterwards, so Ctrl and Shift are
    // not left down for later keys.
    std::copy(std::begin(keys), std::end(keys), std::begin(held));
    // 0x80 is the high bit that marks a key as down in a keyboard state array.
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
    // ChooseFile stands in for the open-file dialog. asked counts its calls, so the expectation
    // below checks that one click asked exactly once.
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
    // CREATE_ALWAYS truncates an existing file, so a second call with the same name replaces its
    // content.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    ::CloseHandle(h);
    return path;
  }

  void StoreList(std::wstring_view section, const BWList& list) {
    // Erasing the section first means a shorter list keeps no entry of a longer one stored
    // earlier.
    config_->EraseSection(section);
    SaveBWList(section, list, *config_);
  }

  // What the service does after an "always" answer, as another program: the
  // file as it is now, one entry more.
  void ServiceKeeps(std::wstring_view section, const BWListEntry& entry) {
    // A separate TCryptedConfig on the same path stands for the service's process, apart from the
    // form's config_.
    TCryptedConfig service(file_);
    BWList list;
    ReadBWList(section, list, service);
    list.push_back(entry);
    // The list read above, with the new entry at its end, replaces the whole section in one
    // update.
    service.Update([&](TCryptedConfig& s) {
      s.RemoveSection(section);
      SetBWList(section, list, s);
    });
  }

  BWList StoredList(std::wstring_view section) const {
    BWList list;
    // Read through a fresh config, so the result reflects the file on disk.
    ReadBWList(section, list, *Reread());
    return list;
  }

  std::vector<uint8_t> FileBytes() const { return test::ReadAllBytes(file_); }

  // The window's controls as a user finds them: by what they show, on the
  // page in front unless asked otherwise.
  template <class T>
  T& Control(std::wstring_view text, bool visibleOnly = true) {
    // With visibleOnly false, controls on hidden pages are found too.
    return ui::test::ControlByText<T>(form_->Handle(), text, visibleOnly);
  }
  ui::Button& Button(std::wstring_view text) { return Control<ui::Button>(text); }
  ui::LinkLabel& Link(std::wstring_view text) { return Control<ui::LinkLabel>(text); }
  // The label of a wrapping text, by its first words.
  ui::Label& TextStarting(std::wstring_view start) {
    // All labels are searched, hidden pages included, and the first one whose text starts with
    // start is returned.
    for (ui::Label* label : ui::test::ControlsOf<ui::Label>(form_->Handle(), false))
      if (label->Text().starts_with(start)) return *label;
    throw std::runtime_error("no text starts with \"" + ui::test::Narrow(start) + "\"");
  }
  // "On" or "Off" of a switch pair: the one beside the pair's title.
  ui::Label& Switch(std::wstring_view title, std::wstring_view text) {
    // The title label's parent is taken as the pair's group, and On or Off is looked up only
    // inside it, because both pairs show the same two words.
    const HWND group = ::GetParent(Control<ui::Label>(title, false).Handle());
    return ui::test::ControlByText<ui::Label>(group, text, false);
  }
  ui::Label& UserAccount(std::wstring_view text) { return Switch(L"Velmora User Account Protection:", text); }
  ui::Label& AutoScan(std::wstring_view text) { return Switch(L"Automatic Anti-Malware Scanning:", text); }
  // The list of the page in front.
  BWListBox& List() { return ui::test::OnlyControl<BWListBox>(form_->Handle()); }
  ui::ComboBox& Remind() { return ui::test::OnlyControl<ui::ComboBox>(form_->Handle(), false); }
  ui::PageControl& Pages() { return ui::test::OnlyControl<ui::PageControl>(form_->Handle(), false); }
  // Some label of the page in front shows exactly `text`.
  bool Shows(std::wstring_view text) {
    // ControlsOf is called with its default visibility here, so only labels that can be seen
    // count.
    for (ui::Label* label : ui::test::ControlsOf<ui::Label>(form_->Handle()))
      if (label->Text() == text) return true;
    return false;
  }
  // The switches and lists as the window holds them now.
  OptionsChoice Choice() const { return form_->Choice(); }

  bool IsBold(const ui::Label& label) const { return HasStyle(label.Font().style, ui::FontStyle::Bold); }
  bool IsUnderlined(const ui::Label& label) const {
    return HasStyle(label.Font().style, ui::FontStyle::Underline);
  }

  // folder_ is this process's temp folder and file_ the settings file inside it.
  std::wstring folder_, file_;
  std::unique_ptr<TCryptedConfig> config_;
  std::unique_ptr<TOptionsForm> form_;
  // Every word the form sends to the service, in the order sent.
  std::vector<std::u16string> sent_;
  // Each target the form asked to open, with its show command.
  std::vector<std::pair<std::wstring, int>> opened_;
  int wizardOpened_ = 0;
};

// The sent_ expected after one OK that saves.
const std::vector<std::u16string> kOneUpdate{u"SETTINGS_UPDATED"};

TEST_F(OptionsFormTest, WindowAndControlsAsDesigned) {
  TOptionsForm& f = *form_;
  EXPECT_EQ(f.Caption(), L"Velmora Settings");
  RECT client{};
  ::GetClientRect(f.Handle(), &client);
  // These are client-area sizes, so the border and caption do not count.
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 507);
  const LONG_PTR style = ::GetWindowLongPtrW(f.Handle(), GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME) << "fixed border";
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(::GetWindowLongPtrW(f.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_EQ(Pages().PageCount(), 5);
  const wchar_t* pages[] = {L"Status", L"Online Updates", L"Allow List", L"Deny List", L"About"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Pages().Page(i).Caption(), pages[i]);
  // Searched with visibleOnly false because the buttons sit on different pages.
  for (const wchar_t* button : {L"&OK", L"&Cancel", L"&Help", L"&Add...", L"&Delete", L"&Update Now..."})
    EXPECT_NO_THROW(Control<ui::Button>(button, false)) << ui::test::Narrow(button);
  EXPECT_NO_THROW(Control<ui::LinkLabel>(L"Adjust update options ", false));
  EXPECT_NO_THROW(
      Control<ui::Label>(L"Velmora will automatically deny every action of applications listed "
                         L"here. No alerts will be shown for the applications from this list. ",
                         false));
  EXPECT_EQ(ui::test::OnlyControl<ui::StatusBar>(f.Handle(), false).PanelCount(), 1);
  EXPECT_EQ(Remind().Count(), 10);
  // The item selected before any stored choice is read.
  EXPECT_EQ(Remind().ItemText(Remind().ItemIndex()), L"1 week");
  EXPECT_EQ(Remind().ItemText(9), L"Never");
  const auto lists = ui::test::ControlsOf<BWListBox>(f.Handle(), false);
  ASSERT_EQ(lists.size(), 2u);
  for (const BWListBox* list : lists)
    EXPECT_EQ(::SendMessageW(list->Handle(), LB_GETHORIZONTALEXTENT, 0, 0), 800);
  const ui::Image& logo = ui::test::OnlyControl<ui::Image>(f.Handle(), false);
  EXPECT_FALSE(logo.Empty());
  EXPECT_EQ(logo.DesignBounds().width, 129);
  EXPECT_EQ(logo.DesignBounds().height, 165);
  const ui::Label& productName = Control<ui::Label>(L"Velmora", false);
  EXPECT_EQ(productName.Font().face, L"Segoe UI");
  EXPECT_EQ(productName.Font().points, 12);
  EXPECT_EQ(productName.Font().color, ui::Color::FromRgb(0x3A, 0x5A, 0xAB));
  EXPECT_EQ(TextStarting(L"The Velmora User Account Protection feature").Font().points, 8);
  EXPECT_EQ(TextStarting(L"Velmora needs to update its database").Font().points, 9);
  // Controls without a font of their own use the form's child font.
  EXPECT_EQ(f.ChildFont().face, L"Tahoma");
  EXPECT_EQ(Control<ui::LinkLabel>(kProductSite, false).Font().color, ui::Color::FromRgb(0x00, 0x66, 0xCC));
}

TEST_F(OptionsFormTest, ShowsTheStoredSwitchesAndDatabaseState) {
  // Alerts 0 stores user account protection as off; RedAlerts is left unwritten.
  config_->WriteInteger(kSectionCommon, kKeyAlerts, 0);
  Show();
  TOptionsForm& f = *form_;
  EXPECT_FALSE(Choice().userAccountProtectionOn);
  EXPECT_TRUE(IsBold(UserAccount(L"Off"))) << "Off in force";
  EXPECT_EQ(UserAccount(L"Off").Font().color, ui::Color::System(COLOR_WINDOWTEXT));
  EXPECT_FALSE(IsBold(UserAccount(L"On")));
  EXPECT_EQ(UserAccount(L"On").Font().color, ui::Color::FromRgb(0x00, 0x66, 0xCC)) << "On is the link";
  EXPECT_TRUE(Choice().autoScanOn) << "RedAlerts missing reads as on";
  EXPECT_TRUE(IsBold(AutoScan(L"On")));
  // With no item count stored, this fixed count is shown.
  EXPECT_TRUE(Shows(L"354665"));
  const std::wstring lastUpdate =
      LastUpdateText(config_->LastUpdate(), config_->Platform().regional.Formats());
  EXPECT_FALSE(lastUpdate.empty());
  bool nowShown = false;  // now, in the user's formats (to the minute it was read)
  for (ui::Label* label : ui::test::ControlsOf<ui::Label>(f.Handle()))
    nowShown = nowShown || (!label->Text().empty() && label->Text().substr(0, 6) == lastUpdate.substr(0, 6));
  EXPECT_TRUE(nowShown);
  // Switching pages while shown reads nothing again, so both pages show the same count.
  f.ShowOnPage(OptionsPage::OnlineUpdates);
  EXPECT_TRUE(Shows(L"354665"));

  // Set back (as the tray menu does) and to 5: On; a stored date and count show as stored.
  Click(Button(L"&Cancel"));
  // A stored 5 is expected to read as on.
  config_->WriteInteger(kSectionCommon, kKeyAlerts, 5);
  config_->WriteInteger(kSectionCommon, kKeyItemsAtDB, 1234567);
  const double stored = 46003.75;  // 12 Dec 2025 18:00
  config_->WriteDateTime(kSectionCommon, kKeyLastUpdate, stored);
  Show(OptionsPage::OnlineUpdates);
  EXPECT_TRUE(Choice().userAccountProtectionOn);
  EXPECT_TRUE(IsBold(UserAccount(L"On")));
  EXPECT_TRUE(Shows(L"1234567"));
  const std::wstring storedText = LastUpdateText(stored, config_->Platform().regional.Formats());
  EXPECT_TRUE(Shows(storedText));
  f.ShowOnPage(OptionsPage::Status);
  EXPECT_TRUE(Shows(storedText)) << "on both pages";
}

// The installed database's signed version, read afresh at every showing:
// an update after the window was made and hidden shows at the next opening; a
// signature that does not verify shows no version.
TEST_F(OptionsFormTest, ShowsTheInstalledDatabaseVersionFromItsSignature) {
  const std::wstring caption = L"Database:";
  const struct {
    const char* what;
    std::optional<uint64_t> version;  // nullopt: no database
    bool forged;
    std::wstring shown;
  } cases[] = {
      {"nothing installed", std::nullopt, false, L"Unknown"},
      {"signed", 1797000000, false, L"1797000000 (2026-12-11 14:40:00 UTC)"},
      {"a newer update", 1797003600, false, L"1797003600 (2026-12-11 15:40:00 UTC)"},
      {"forged signature", 1797007200, true, L"Unknown"},
  };
  // The cases run in order over the same data folder while the form stays created. Each page is
  // shown and cancelled in turn, so each showing must read the database's signature again.
  for (const auto& c : cases) {
    if (c.version)
      InstallDatabase(*c.version, c.forged);
    else
      RemoveDatabase();
    for (const OptionsPage page : {OptionsPage::Status, OptionsPage::OnlineUpdates}) {
      Show(page);
      EXPECT_TRUE(Shows(caption)) << c.what;
      EXPECT_TRUE(Shows(c.shown)) << c.what << " " << static_cast<int>(page);
      Click(Button(L"&Cancel"));
    }
  }
}

TEST_F(OptionsFormTest, ThePairsSwitchOnlyThroughTheirLink) {
  Show();
  TOptionsForm& f = *form_;
  // The bold, active "On" twice: still On; OK leaves it on (no change, no write).
  Click(UserAccount(L"On"));
  Click(UserAccount(L"On"));
  EXPECT_TRUE(Choice().userAccountProtectionOn);
  EXPECT_TRUE(IsBold(UserAccount(L"On")));
  Click(Button(L"&OK"));
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(Reread()->ReadInteger(kSectionCommon, kKeyAlerts, kDefaultAlerts), 1);
  // OK sends the update word even when nothing was changed.
  EXPECT_EQ(sent_, kOneUpdate);

  // The Off links switch both pairs off; OK stores 0 and 0.
  Show();
  Click(UserAccount(L"Off"));
  Click(AutoScan(L"Off"));
  EXPECT_FALSE(Choice().userAccountProtectionOn);
  EXPECT_FALSE(Choice().autoScanOn);
  EXPECT_TRUE(IsBold(AutoScan(L"Off")));
  EXPECT_FALSE(IsBold(AutoScan(L"On")));
  Click(Button(L"&OK"));
  auto reread = Reread();
  EXPECT_EQ(reread->ReadInteger(kSectionCommon, kKeyAlerts, -1), 0);
  EXPECT_EQ(reread->ReadInteger(kSectionCommon, kKeyRedAlerts, -1), 0);
  // The second OK sent a second word.
  EXPECT_EQ(sent_.size(), 2u);

  // A switch changed and cancelled is forgotten: the next showing reads the file.
  Show();
  Click(AutoScan(L"On"));
  EXPECT_TRUE(Choice().autoScanOn);
  Click(Button(L"&Cancel"));
  Show();
  // The cancelled On is gone; the showing reads Off from the file again.
  EXPECT_FALSE(Choice().autoScanOn);
  EXPECT_EQ(sent_.size(), 2u) << "Cancel sends nothing";
}

TEST_F(OptionsFormTest, OnlyTheLinkOfAPairReactsToTheMouse) {
  Show();
  // The Off label, not in force, acts as the link and takes the hover colour and an underline.
  ud::MoveMouseOver(UserAccount(L"Off").Handle());
  Settle();
  EXPECT_TRUE(IsUnderlined(UserAccount(L"Off")));
  EXPECT_EQ(UserAccount(L"Off").Font().color, ui::Color::FromRgb(0x33, 0x99, 0xFF));
  ud::MoveMouseOver(UserAccount(L"On").Handle());
  Settle();
  EXPECT_FALSE(IsUnderlined(UserAccount(L"Off"))) << "left again";
  EXPECT_EQ(UserAccount(L"Off").Font().color, ui::Color::FromRgb(0x00, 0x66, 0xCC));
  // The label in force does not react while the pointer is over it.
  EXPECT_FALSE(IsUnderlined(UserAccount(L"On"))) << "the label in force does not react";
  EXPECT_EQ(UserAccount(L"On").Font().color, ui::Color::System(COLOR_WINDOWTEXT));
  ud::MoveMouseOver(Link(L"Update now").Handle());
  Settle();
  EXPECT_TRUE(IsUnderlined(Link(L"Update now")));
  EXPECT_EQ(Link(L"Update now").Font().color, ui::Color::FromRgb(0x33, 0x99, 0xFF));
  // Moving the pointer away takes the hover look back off.
  ud::MoveMouseAway(Link(L"Update now").Handle());
  Settle();
  EXPECT_FALSE(IsUnderlined(Link(L"Update now")));
}

TEST_F(OptionsFormTest, DeleteSelectsTheItemInThePlaceOrTheNewLast) {
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}, {L"c:\\c.exe", {5, 6}}});
  Show(OptionsPage::AllowList);
  BWListBox& box = List();
  ASSERT_EQ(box.Count(), 3);
  EXPECT_EQ(box.ItemText(1), L"c:\\b.exe");
  EXPECT_EQ(box.Data(2).Checksums, TChecksums(5, 6));

  // With no item selected, Delete leaves the list as it is.
  Click(Button(L"&Delete"));
  EXPECT_EQ(box.Count(), 3) << "nothing selected, nothing deleted";

  box.SetItemIndex(2);  // the last of three
  Click(Button(L"&Delete"));
  ASSERT_EQ(box.Count(), 2);
  // Deleting the last item selects the new last one, at index 1.
  EXPECT_EQ(box.ItemIndex(), 1);
  EXPECT_EQ(box.ItemText(1), L"c:\\b.exe");

  // The three-item list is stored again so that the next showing reads three items into the same
  // box.
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}, {L"c:\\c.exe", {5, 6}}});
  Click(Button(L"&Cancel"));
  Show(OptionsPage::AllowList);
  ASSERT_EQ(box.Count(), 3) << "a deletion is forgotten without OK";
  box.SetItemIndex(1);  // the middle one
  Click(Button(L"&Delete"));
  ASSERT_EQ(box.Count(), 2);
  EXPECT_EQ(box.ItemIndex(), 1);
  // Deleting index 1 of three moves c.exe into its place, and the selection stays at 1.
  EXPECT_EQ(box.ItemText(1), L"c:\\c.exe") << "the item that moved into its place";
  EXPECT_EQ(box.Data(1).Checksums, TChecksums(5, 6));

  // OK saves the shorter list: no entry of the longer one is left behind.
  Click(Button(L"&OK"));
  BWList saved;
  auto reread = Reread();
  ReadBWList(kTrustedSection, saved, *reread);
  EXPECT_EQ(saved, (BWList{{L"c:\\a.exe", {1, 2}}, {L"c:\\c.exe", {5, 6}}}));
  // F2 would hold a third entry. Its absence shows that the section was rewritten rather than
  // overlaid.
  EXPECT_FALSE(reread->ValueExists(kTrustedSection, L"F2"));
}

TEST_F(OptionsFormTest, OkWithAnEmptyAllowListRemovesTheSection) {
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}});
  StoreList(kNotTrustedSection, {{L"c:\\bad.exe", {7, 8}}});
  Show(OptionsPage::AllowList);
  List().SetItemIndex(0);
  Click(Button(L"&Delete"));
  EXPECT_EQ(List().Count(), 0);
  Click(Button(L"&Delete"));  // an empty box: nothing happens
  Click(Button(L"&OK"));
  auto reread = Reread();
  // An empty allow list leaves no section at all, while the deny list in the same file keeps its
  // count of 1.
  EXPECT_EQ(reread->Contents().FindSection(kTrustedSection), nullptr);
  EXPECT_EQ(reread->ReadInteger(kNotTrustedSection, kKeyCount, 0), 1);
  EXPECT_EQ(sent_, kOneUpdate);
}

TEST_F(OptionsFormTest, NothingIsWrittenBeforeOkAndCancelForgetsAdditionsAndDeletions) {
  const std::wstring file = MakeFile(L"a.exe", "abc");
  StoreList(kNotTrustedSection, {{L"c:\\old.exe", {1, 2}}});
  // The file's bytes before any interaction; equal bytes later show that nothing was written.
  const std::vector<uint8_t> before = FileBytes();
  Show(OptionsPage::DenyList);
  List().SetItemIndex(0);
  Click(Button(L"&Delete"));
  // Leading blanks in the chosen path are expected to be dropped and the path lowercased, as the
  // checks below show.
  AddThroughDialog(Button(L"&Add..."), L"  " + file);
  std::wstring lowered = file;
  // Only ASCII A to Z are lowered, giving the form the list is expected to show.
  for (wchar_t& c : lowered) c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  ASSERT_EQ(List().Count(), 1);
  EXPECT_EQ(List().ItemText(0), lowered);
  EXPECT_EQ(FileBytes(), before) << "Add writes nothing";

  // The dialog cancelled: nothing added.
  AddThroughDialog(Button(L"&Add..."), L"");
  EXPECT_EQ(List().Count(), 1);

  Click(Button(L"&Cancel"));
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(FileBytes(), before) << "Cancel writes nothing";
  Show(OptionsPage::DenyList);
  ASSERT_EQ(List().Count(), 1);
  EXPECT_EQ(List().ItemText(0), L"c:\\old.exe") << "the deletion and the addition are forgotten";

  // Added again and OK: saved with its checksums.
  AddThroughDialog(Button(L"&Add..."), file);
  Click(Button(L"&OK"));
  // The addition goes after the kept entry, with the checksums expected for the file's three
  // bytes.
  EXPECT_EQ(StoredList(kNotTrustedSection), (BWList{{L"c:\\old.exe", {1, 2}}, {lowered, {97, 297}}}));
  EXPECT_EQ(sent_, kOneUpdate);
}

TEST_F(OptionsFormTest, OkKeepsWhatAnotherProgramWroteWhileTheWindowWasOpen) {
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}, {L"c:\\c.exe", {5, 6}}});
  const std::wstring file = MakeFile(L"b.exe", "abc");
  Show(OptionsPage::AllowList);
  TOptionsForm& f = *form_;
  // The user deletes b, adds a file and switches protection off...
  List().SetItemIndex(1);
  Click(Button(L"&Delete"));
  AddThroughDialog(Button(L"&Add..."), file);
  form_->ShowOnPage(OptionsPage::Status);
  Settle();
  // The form's changes are pending, and nothing has been written yet.
  Click(UserAccount(L"Off"));
  // ...while the service keeps a program on each list after "always"
  // answers and the tray menu switches scanning off.
  ServiceKeeps(kTrustedSection, {L"c:\\service\\allowed.exe", {7, 7}});
  ServiceKeeps(kNotTrustedSection, {L"c:\\service\\denied.exe", {8, 8}});
  // Scanning is switched off in the file by another writer; the form never touched this switch.
  TCryptedConfig(file_).WriteInteger(kSectionCommon, kKeyRedAlerts, 0);
  Click(Button(L"&OK"));
  ASSERT_FALSE(f.Visible());

  std::wstring lowered = file;
  for (wchar_t& c : lowered) c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  // The saved allow list keeps a and c, drops b, keeps the service's entry and puts the user's
  // addition after it.
  EXPECT_EQ(StoredList(kTrustedSection), (BWList{{L"c:\\a.exe", {1, 2}},
                                                 {L"c:\\c.exe", {5, 6}},
                                                 {L"c:\\service\\allowed.exe", {7, 7}},
                                                 {lowered, {97, 297}}}));
  // The user changed nothing in the deny list, so only the entry the service added is there.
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
    // The showing throws when the file cannot be opened, and the window stays hidden.
    EXPECT_THROW(form_->ShowOnPage(OptionsPage::AllowList), TFileError);
  }
  Settle();
  EXPECT_FALSE(form_->Visible());
  const std::vector<uint8_t> empty = FileBytes();
  Control<ui::Button>(L"&OK", false).Click();  // as a stray Enter would
  EXPECT_EQ(FileBytes(), empty);
  EXPECT_TRUE(sent_.empty());

  // A later showing: a deletion cancelled, then the file held again.
  StoreList(kTrustedSection, {{L"c:\\a.exe", {1, 2}}, {L"c:\\b.exe", {3, 4}}});
  Show(OptionsPage::AllowList);
  List().SetItemIndex(0);
  Click(Button(L"&Delete"));
  Click(Button(L"&Cancel"));
  // The bytes after the cancelled deletion; nothing the hidden window does below may change them.
  const std::vector<uint8_t> before = FileBytes();
  {
    HeldFile held(file_);
    EXPECT_THROW(form_->ShowOnPage(OptionsPage::AllowList), TFileError);
  }
  Settle();
  EXPECT_FALSE(form_->Visible());
  Control<ui::Button>(L"&OK", false).Click();
  int asked = 0;
  form_->ChooseFile = [&]() -> std::optional<std::wstring> {
    ++asked;
    // This would hand Add a real file, so asked shows whether Add asked at all.
    return MakeFile(L"c.exe", "abc");
  };
  Control<ui::Button>(L"&Add...", false).Click();
  EXPECT_EQ(asked, 0) << "no Add in a window that was not filled";
  Control<ui::Button>(L"&OK", false).Click();
  EXPECT_EQ(FileBytes(), before) << "the cancelled deletion is not saved";
  EXPECT_TRUE(sent_.empty());
  // Once the file can be read, the window shows what it holds.
  Show(OptionsPage::AllowList);
  // The two stored entries show once the file can be read again.
  EXPECT_EQ(List().Count(), 2);
}

TEST_F(OptionsFormTest, AListHoldsOnlyTheEntriesThatExist) {
  // 2,000,000,000 stated, two blank entries, one real one.
  config_->Update([](TCryptedConfig& s) {
    // A count far beyond the entries present. Only F1 holds a path, and F0 is blank.
    s.SetString(kTrustedSection, kKeyCount, L"2000000000");
    s.SetString(kTrustedSection, L"F0", L"");
    s.SetString(kTrustedSection, L"F1", L"c:\\real.exe");
    s.SetString(kNotTrustedSection, kKeyCount, L"2000000000");
  });
  Show(OptionsPage::AllowList);
  ASSERT_EQ(List().Count(), 1);
  EXPECT_EQ(List().ItemText(0), L"c:\\real.exe");
  form_->ShowOnPage(OptionsPage::DenyList);
  // The deny list states the same count with no entries at all and shows none.
  EXPECT_EQ(List().Count(), 0);
  form_->ShowOnPage(OptionsPage::AllowList);
  // A change to the list writes what it holds, no blank entries.
  AddThroughDialog(Button(L"&Add..."), MakeFile(L"a.exe", "abc"));
  Click(Button(L"&OK"));
  auto reread = Reread();
  // Saving rewrites the count as the number of real entries: the kept path plus the added one.
  EXPECT_EQ(reread->ReadInteger(kTrustedSection, kKeyCount, -1), 2);
  EXPECT_FALSE(reread->ValueExists(kTrustedSection, L"F2"));
  // The rewritten file stays under 200 bytes, so no blank entries for the stated count were
  // written.
  EXPECT_LT(FileBytes().size(), 200u);
}

TEST_F(OptionsFormTest, AnAdditionPastTheFileLimitIsRefusedWithAReason) {
  // A deny list that leaves less room than one more entry takes.
  BWList big;
  const std::wstring padding(3000, L'p');
  // 1350 paths of more than 3000 characters each bring the file near kMaxSettingsFileSize, which
  // the ASSERT below checks it does not reach.
  for (int i = 0; i < 1350; ++i) big.push_back({L"c:\\" + padding + std::to_wstring(i) + L".exe", {i, i}});
  // Gives the size FileSizeWith reports for the file holding the big list plus one entry with fill
  // q's, with the deny section replaced.
  const auto sizeWith = [&](size_t fill) {
    BWList list = big;
    list.push_back({L"c:\\" + std::wstring(fill, L'q') + L".exe", {1, 1}});
    return config_->FileSizeWith([&](TCryptedConfig& s) {
      s.RemoveSection(kNotTrustedSection);
      SetBWList(kNotTrustedSection, list, s);
    });
  };
  // With fill 0, this is the size with an entry of only "c:\" and ".exe". The size check after
  // StoreList holds only if each extra q adds one byte.
  const uint64_t overhead = sizeWith(0);
  ASSERT_LT(overhead + 100, kMaxSettingsFileSize);
  // The last entry fills the room but for 30 bytes.
  const size_t fill = static_cast<size_t>(kMaxSettingsFileSize - overhead - 30);
  big.push_back({L"c:\\" + std::wstring(fill, L'q') + L".exe", {1, 1}});
  StoreList(kNotTrustedSection, big);
  ASSERT_EQ(FileBytes().size(), kMaxSettingsFileSize - 30);
  const std::vector<uint8_t> before = FileBytes();

  std::vector<std::wstring> told;
  // ShowMessage is replaced so the refusal is captured instead of shown in a box.
  form_->ShowMessage = [&](const std::wstring& text) { told.push_back(text); };
  Show(OptionsPage::DenyList);
  const int shown = List().Count();
  AddThroughDialog(Button(L"&Add..."), MakeFile(L"a.exe", "abc"));
  ASSERT_EQ(told.size(), 1u);
  // The one message must mention the limit.
  EXPECT_NE(told[0].find(L"limit"), std::wstring::npos) << ui::test::Narrow(told[0]);
  EXPECT_EQ(List().Count(), shown) << "not added";
  Click(Button(L"&OK"));
  EXPECT_EQ(FileBytes(), before);
  // A fresh config still opens on the file, so the refused addition left it readable.
  EXPECT_NO_THROW(Reread()) << "the file stays one the client reads";
}

TEST_F(OptionsFormTest, APathTheCodePageLacksIsStoredAsItIs) {
  // The folder name holds non-ASCII letters from two scripts, which one code page may not both
  // have.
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
  AddThroughDialog(Button(L"&Add..."), file);
  Click(Button(L"&OK"));
  std::wstring lowered = file;
  // Only ASCII letters are lowered, so the non-ASCII letters stay as they are in the expected
  // path.
  for (wchar_t& c : lowered) c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  const BWList stored = StoredList(kNotTrustedSection);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Path, lowered) << "names the file, no question marks";
  // The stored path still names the file that exists on disk.
  EXPECT_EQ(::GetFileAttributesW(stored[0].Path.c_str()) == INVALID_FILE_ATTRIBUTES, false);
  Show(OptionsPage::DenyList);
  ASSERT_EQ(List().Count(), 1);
  EXPECT_EQ(List().ItemText(0), lowered) << "reopened";
  Click(Button(L"&Cancel"));
  ::DeleteFileW(file.c_str());
  ::RemoveDirectoryW(dir.c_str());
}

TEST_F(OptionsFormTest, ListsShowNamesPlainlyAndKeepThemAsStored) {
  // U+202E is the right-to-left override, which would reorder how the rest of the name is
  // displayed.
  const std::wstring reversed = L"c:\\invoice\u202efdp.exe";
  StoreList(kTrustedSection, {{reversed, {1, 2}}, {L"c:\\pad" + std::wstring(40, L' ') + L".exe", {3, 4}}});
  Show(OptionsPage::AllowList);
  ASSERT_EQ(List().Count(), 2);
  // The list shows the control character as a visible code and the run of 40 blanks as a count,
  // while Data keeps the path as stored.
  EXPECT_EQ(List().ItemText(0), L"c:\\invoice<U+202E>fdp.exe");
  EXPECT_EQ(List().ItemText(1), L"c:\\pad <40 blanks> .exe");
  EXPECT_EQ(List().Data(0).Path, reversed);
  // Saving another change keeps the entry's own bytes.
  List().SetItemIndex(1);
  Click(Button(L"&Delete"));
  Click(Button(L"&OK"));
  // Only the padded entry was deleted; the reversed name is written back unchanged.
  EXPECT_EQ(StoredList(kTrustedSection), (BWList{{reversed, {1, 2}}}));
}

// The real dialog, answered as a user would: the typed file is added.
TEST_F(OptionsFormTest, TheOpenDialogsFileIsAdded) {
  const std::wstring file = MakeFile(L"b.exe", "abc");
  Show(OptionsPage::AllowList);
  // The thread and this one share answered, and types is read only after join.
  std::atomic<bool> answered = false;
  std::vector<std::wstring> types;
  // The dialog is modal and runs inside the click, so it is found and answered from another thread
  // while this one pumps messages.
  std::thread answer([&] {
    // The file types the dialog offers, from its type box (cmb1), before it is answered.
    if (HWND dialog = ud::WaitForWindow(L"Select the application you want to add to the list", 10000, true,
                                        L"#32770")) {
      HWND box = ::GetDlgItem(dialog, 0x470);
      const LRESULT count = box ? ::SendMessageW(box, CB_GETCOUNT, 0, 0) : 0;
      for (LRESULT i = 0; i < count; ++i) {
        std::wstring item(static_cast<size_t>(::SendMessageW(box, CB_GETLBTEXTLEN, i, 0)), L'\0');
        ::SendMessageW(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        types.push_back(item);
      }
    }
    EXPECT_TRUE(ud::AnswerOpenDialog(L"Select the application you want to add to the list", file, 10000));
    answered = true;
  });
  ud::ClickAt(Button(L"&Add...").Handle());
  // Pumps until the thread has answered or 20 seconds pass; each of the thread's own waits is 10
  // seconds.
  PumpUntil(
      app(), [&] { return answered.load(); }, 20000);
  answer.join();
  // The type box offers executables first, then all files.
  EXPECT_EQ(types, (std::vector<std::wstring>{L"Executable files (*.exe)", L"All files (*.*)"}));
  Settle();
  ASSERT_EQ(List().Count(), 1);
  EXPECT_EQ(List().Data(0).Checksums, TChecksums(97, 297));
}

TEST_F(OptionsFormTest, AFileChangedByAnotherProgramIsShownFresh) {
  Show();
  EXPECT_TRUE(Choice().userAccountProtectionOn);
  Click(Button(L"&OK"));
  // velmcfg, another process, changes the file between two showings.
  DWORD code = 1;
  // The helper runs as a separate process; exit code 0 shows that it wrote the setting.
  test::RunHelper(L"velmcfg.exe", L"set \"" + file_ + L"\" Common Alerts 0", &code);
  ASSERT_EQ(code, 0u);
  Show();
  // The next showing reads the file again and picks up the other process's change.
  EXPECT_FALSE(Choice().userAccountProtectionOn);
  EXPECT_TRUE(IsBold(UserAccount(L"Off")));
}

TEST_F(OptionsFormTest, OneUpdateWordPerOkAndNoneForCancelOrTheCloseBox) {
  TOptionsForm& f = *form_;
  Show();
  Click(Button(L"&Cancel"));
  EXPECT_FALSE(f.Visible());
  Show();
  ::PostMessageW(f.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  Settle();
  EXPECT_FALSE(f.Visible()) << "the close box hides";
  Show();
  Key(VK_ESCAPE);
  EXPECT_FALSE(f.Visible()) << "Esc is Cancel";
  EXPECT_TRUE(sent_.empty());
  // Neither Cancel, the close box nor Esc left an Alerts value in the file.
  EXPECT_FALSE(Reread()->ValueExists(kSectionCommon, kKeyAlerts)) << "nothing saved";

  // Enter from the list box is OK.
  Show(OptionsPage::AllowList);
  Click(UserAccount(L"Off"));
  List().SetFocus();
  // Enter with the list focused acts as OK: it saves, sends one word and hides the window.
  Key(VK_RETURN);
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(sent_, kOneUpdate);
  EXPECT_EQ(Reread()->ReadInteger(kSectionCommon, kKeyAlerts, -1), 0);
}

TEST_F(OptionsFormTest, TheStoredReminderChoiceIsShownAndKeptByOk) {
  config_->WriteInteger(kSectionCommon, kKeyRemindPeriod, 9);  // "Never"
  Show(OptionsPage::OnlineUpdates);
  EXPECT_EQ(Remind().ItemIndex(), 9);
  // OK after another change keeps "Never".
  Click(UserAccount(L"Off"));
  Click(Button(L"&OK"));
  EXPECT_EQ(Reread()->ReadInteger(kSectionCommon, kKeyRemindPeriod, -1), 9);

  Show(OptionsPage::OnlineUpdates);
  EXPECT_EQ(Remind().ItemIndex(), 9);
  Remind().SetFocus();
  // Up moves the selection from index 9 to 8.
  Key(VK_UP);  // "1 year"
  EXPECT_EQ(Remind().ItemIndex(), 8);
  Click(Button(L"&Cancel"));
  // Cancel leaves the stored 9.
  EXPECT_EQ(Reread()->ReadInteger(kSectionCommon, kKeyRemindPeriod, -1), 9);
  Show(OptionsPage::OnlineUpdates);
  EXPECT_EQ(Remind().ItemIndex(), 9) << "a cancelled choice is forgotten";
  Remind().SetFocus();
  Key(VK_UP);
  Click(Button(L"&OK"));
  EXPECT_EQ(Reread()->ReadInteger(kSectionCommon, kKeyRemindPeriod, -1), 8);

  // Nothing stored: "1 week".
  config_->WriteString(kSectionCommon, kKeyRemindPeriod, L"junk");
  Show(OptionsPage::OnlineUpdates);
  // Index 1 is "1 week", the same item selected in WindowAndControlsAsDesigned.
  EXPECT_EQ(Remind().ItemIndex(), 1);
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
  EXPECT_TRUE(List().Visible() && ::IsWindowVisible(List().Handle()));
  EXPECT_EQ(List().Count(), 1);

  // Ctrl+Tab moves to the next page. From Deny List, two more presses pass About and wrap to
  // Status.
  KeyWith(VK_TAB);
  EXPECT_EQ(f.Page(), OptionsPage::DenyList);
  KeyWith(VK_TAB);
  KeyWith(VK_TAB);
  EXPECT_EQ(f.Page(), OptionsPage::Status) << "wraps around";
  // Ctrl+Shift+Tab goes back, from Status to About.
  KeyWith(VK_TAB, true);
  EXPECT_EQ(f.Page(), OptionsPage::About);

  form_->ShowOnPage(OptionsPage::Status);
  Click(Link(L"Adjust update options "));
  EXPECT_EQ(f.Page(), OptionsPage::OnlineUpdates);

  // A click on a tab.
  HWND tabs = Pages().TabsHandle();
  RECT tab{};
  TabCtrl_GetItemRect(tabs, 3, &tab);
  // The centre of tab 3's rectangle, in the tab control's client coordinates, as WM_LBUTTONDOWN
  // takes them.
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
  // The focus order: the tabs, the list, the page's two buttons, then the form's three buttons,
  // after which Help wraps back to the tabs.
  const HWND expected[] = {Pages().TabsHandle(),        List().Handle(),         Button(L"&Add...").Handle(),
                           Button(L"&Delete").Handle(), Button(L"&OK").Handle(), Button(L"&Cancel").Handle(),
                           Button(L"&Help").Handle()};
  ::SetFocus(expected[0]);
  // i runs up to the array size, so the last press checks the wrap. With focus starting on
  // expected[0], the seventh press must land on expected[0] again.
  for (size_t i = 1; i <= std::size(expected); ++i) {
    Key(VK_TAB);
    EXPECT_EQ(::GetFocus(), expected[i % std::size(expected)]) << "after " << i << " Tab presses";
  }
  List().SetFocus();
  List().SetItemIndex(0);
  ::PostMessageW(List().Handle(), WM_SYSCHAR, L'd', 1 << 29);  // Alt+D: "&Delete"
  Settle();
  ASSERT_EQ(List().Count(), 1);
  // Item 0 was deleted, so b moves to index 0; the window stays open.
  EXPECT_EQ(List().ItemText(0), L"c:\\b.exe");
  EXPECT_TRUE(f.Visible());
}

TEST_F(OptionsFormTest, UpdateHelpAndWebLinks) {
  TOptionsForm& f = *form_;
  Show();
  Click(Link(L"Update now"));
  form_->ShowOnPage(OptionsPage::OnlineUpdates);
  Click(Button(L"&Update Now..."));
  // Both the link and the button open the wizard through the callback given in SetUp.
  EXPECT_EQ(wizardOpened_, 2);
  Click(Button(L"&Help"));
  form_->ShowOnPage(OptionsPage::About);
  Settle();
  Click(Link(kProductSite));
  Click(Link(L"Product information"));
  Click(Link(L"Support"));
  ASSERT_EQ(opened_.size(), 4u);
  EXPECT_TRUE(opened_[0].first.ends_with(L"\\Help\\Help.chm")) << ui::test::Narrow(opened_[0].first);
  EXPECT_EQ(opened_[0].second, SW_SHOWMAXIMIZED);
  EXPECT_EQ(Link(kProductSite).Text(), std::wstring(kProductSite));
  // Web pages are opened with SW_HIDE, while help opens maximized.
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
  // The largest 32-bit int, as the widest item count.
  config_->WriteInteger(kSectionCommon, kKeyItemsAtDB, 2147483647);
  config_->WriteInteger(kSectionCommon, kKeyAlerts, 0);
  InstallDatabase(253402300799);  // the longest version text
  Show();
  ASSERT_TRUE(Shows(L"253402300799 (9999-12-31 23:59:59 UTC)"));
  const wchar_t* names[] = {L"options-status", L"options-online-updates", L"options-allow-list",
                            L"options-deny-list", L"options-about"};
  for (const unsigned dpi : {96u, 144u}) {
    // 96 DPI needs no message. WM_DPICHANGED is sent as a move to another monitor would send it,
    // with a suggested rectangle.
    if (dpi != 96) {
      RECT suggested{0, 0, 900, 900};
      ::SendMessageW(form_->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
      ASSERT_EQ(form_->DpiValue(), dpi);
    }
    for (int page = 0; page < 5; ++page) {
      SCOPED_TRACE(std::to_string(dpi) + " DPI, page " + std::to_string(page));
      form_->ShowOnPage(static_cast<OptionsPage>(page));
      ::RedrawWindow(form_->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      Settle(300);
      const auto problems = ud::LayoutProblems(form_->Handle(), dpi);
      std::wstring joined;
      for (const auto& p : problems) joined += p + L"\n";
      EXPECT_TRUE(problems.empty()) << ui::test::Narrow(joined);
      // Each page is saved as a screenshot, with "-144dpi" appended to the name at 144 DPI.
      test::SaveScreenshot(form_->Handle(), names[page] + (dpi == 96 ? std::wstring() : L"-144dpi"));
    }
  }
}

}  // namespace
}  // namespace velm
