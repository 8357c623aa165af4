// The update wizard's one settings write, the time of a successful update:
// it goes on the file as it is when the run ends, so what the service wrote
// while the run was going stays.
#include <gtest/gtest.h>

#include <windows.h>

#include "client/database/UpdateFormUnit.h"
#include "client/settings/BWListsRoutines.h"
#include "client/settings/CryptedConfig.h"
#include "tests/settings/TestPlatform.h"
#include "tests/ui/UiTestSupport.h"

namespace velm {
namespace {

class WizardLastUpdate : public ui::test::UiTest {};

TEST_F(WizardLastUpdate, ASuccessfulRunStoresItsTimeAndKeepsWhatTheServiceWroteMeanwhile) {
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  TCryptedConfig config(file);
  config.WriteInteger(kSectionCommon, kKeyAlerts, 1);
  std::vector<std::u16string> sent;
  TUpdateForm wizard(config, [&](std::u16string_view word) { sent.emplace_back(word); },
                     folder.Root().wstring() + L"\\");
  // The run is going (the wizard read the file for its request); the service
  // keeps a program on the allow list and the tray menu switches scanning off.
  {
    TCryptedConfig service(file);
    service.Update([](TCryptedConfig& s) {
      SetBWList(kTrustedSection, {{L"c:\\tools\\kept.exe", {1, 2}}}, s);
      s.SetInteger(kSectionCommon, kKeyRedAlerts, 0);
    });
  }
  // The run's notices: database.db changed, then the run ended well.
  wizard.DatabaseChanged();
  wizard.UpdateFinished(false, false);

  TCryptedConfig after(file);
  BWList trusted;
  ReadBWList(kTrustedSection, trusted, after);
  EXPECT_EQ(trusted, (BWList{{L"c:\\tools\\kept.exe", {1, 2}}}));
  EXPECT_EQ(after.ReadInteger(kSectionCommon, kKeyRedAlerts, -1), 0);
  EXPECT_TRUE(after.ValueExists(kSectionCommon, kKeyLastUpdate));
  EXPECT_NEAR(after.LastUpdate(), after.Now(), 1.0 / 24) << "the time of the run's end";
  EXPECT_EQ(sent, (std::vector<std::u16string>{u"DB_UPDATED"}));
}

}  // namespace
}  // namespace velm
