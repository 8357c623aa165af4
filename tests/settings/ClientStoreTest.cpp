// The client's one store: a settings file that cannot be opened at start is
// opened again when the store is next used.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/settings/CryptedConfig.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

TEST(ClientStore, AFileThatCannotBeOpenedAtStartIsOpenedOnTheNextUse) {
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  // A folder in the file's place: every open fails, as under a lock.
  std::filesystem::create_directory(std::filesystem::path(file));

  EXPECT_FALSE(OpenConfig(file)) << "start-up goes on with the defaults";
  EXPECT_THROW(Config(), TFileError) << "still unreadable: the user of the store is told";

  std::filesystem::remove(std::filesystem::path(file));
  TCryptedConfig& store = Config();
  EXPECT_EQ(store.ReadInteger(kSectionCommon, kKeyAlerts, kDefaultAlerts), 1);
  store.WriteInteger(kSectionCommon, kKeyAlerts, 0);
  EXPECT_EQ(&Config(), &store) << "opened once, then kept";
  EXPECT_EQ(TCryptedConfig(file).ReadInteger(kSectionCommon, kKeyAlerts, 1), 0);
}

}  // namespace
}  // namespace velm
