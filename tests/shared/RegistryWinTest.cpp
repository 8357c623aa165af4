// The registry helper on a key of its own under HKEY_CURRENT_USER.
#include <gtest/gtest.h>

#include <string>

#include "shared/Registry.h"

namespace velm {
namespace {

// The key's name includes this process's id and is deleted before and after each case, so every
// case starts from a key that does not exist.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = L"Software\\VelmoraTest\\Registry" + std::to_wstring(::GetCurrentProcessId());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  const wchar_t* Path() const { return path_.c_str(); }

  std::wstring path_;
};

// A missing key gives a false RegistryKey, a null handle and ERROR_FILE_NOT_FOUND in status.
// Reading from it gives nullopt, not an empty text.
TEST_F(RegistryTest, AMissingKeyGivesItsCodeAndNoKey) {
  const RegistryKey key = OpenRegistryKey(HKEY_CURRENT_USER, Path(), KEY_READ);
  EXPECT_FALSE(key);
  EXPECT_EQ(key.status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.get(), nullptr);
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, Path(), L"Any"), std::nullopt);
}

// Two missing parent levels are created in one call. The created key goes out of scope at the end
// of the block, before the key is opened again.
TEST_F(RegistryTest, CreateMakesTheKeyWithItsParentsAndOpenFindsIt) {
  const std::wstring child = path_ + L"\\Inner\\Leaf";
  {
    const RegistryKey created = CreateRegistryKey(HKEY_CURRENT_USER, child.c_str(), KEY_SET_VALUE);
    ASSERT_TRUE(created) << created.status;
    EXPECT_NE(created.get(), nullptr);
  }
  const RegistryKey opened = OpenRegistryKey(HKEY_CURRENT_USER, child.c_str(), KEY_READ);
  EXPECT_TRUE(opened) << opened.status;
}

TEST_F(RegistryTest, WrittenValuesReadBackAsTheSystemStoresThem) {
  const RegistryKey key = CreateRegistryKey(HKEY_CURRENT_USER, Path(), KEY_SET_VALUE | KEY_QUERY_VALUE);
  ASSERT_TRUE(key) << key.status;
  const struct {
    const wchar_t* name;
    std::wstring text;
  } texts[] = {{L"Empty", L""}, {L"Path", L"\"C:\\Program Files\\Velmora\\VelmClient.exe\""},
               {L"Long", std::wstring(3000, L'x')}};
  for (const auto& t : texts) {
    ASSERT_EQ(WriteRegistryString(key.get(), t.name, t.text), ERROR_SUCCESS) << t.name;
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, Path(), t.name), t.text) << t.name;
    DWORD type = 0, bytes = 0;
    ASSERT_EQ(::RegQueryValueExW(key.get(), t.name, nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The stored size counts the terminating zero. An empty text is 1 × 2 = 2 bytes, and 3000 x's
    // are 3001 × 2 = 6002 bytes where wchar_t has 2 bytes.
    EXPECT_EQ(bytes, (t.text.size() + 1) * sizeof(wchar_t)) << "stored with its zero";
  }
  ASSERT_EQ(WriteRegistryDword(key.get(), L"Number", 1), ERROR_SUCCESS);
  DWORD value = 0, bytes = sizeof value;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, Path(), L"Number", RRF_RT_REG_DWORD, nullptr, &value, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  // A value stored as REG_DWORD reads as nullopt through ReadRegistryString, not as digits.
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, Path(), L"Number"), std::nullopt) << "not a text";
  EXPECT_EQ(QueryRegistryValue(key.get(), L"Number"), ERROR_SUCCESS);
  EXPECT_EQ(QueryRegistryValue(key.get(), L"Missing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AKeyOpenedWithoutWriteAccessRefusesAWrite) {
  // The key only needs to exist here, so the created object is not kept.
  ASSERT_TRUE(CreateRegistryKey(HKEY_CURRENT_USER, Path(), KEY_SET_VALUE));
  const RegistryKey key = OpenRegistryKey(HKEY_CURRENT_USER, Path(), KEY_QUERY_VALUE);
  ASSERT_TRUE(key);
  // The handle was opened with query access only, so the write is refused and the value stays
  // absent.
  EXPECT_EQ(WriteRegistryString(key.get(), L"Value", L"x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(QueryRegistryValue(key.get(), L"Value"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace velm
