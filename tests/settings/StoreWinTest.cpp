// What only the Win32 layer can show: files held open by another handle, the
// system's ANSI code page, a sparse file beyond 4 GiB.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "client/settings/BWListsRoutines.h"
#include "client/settings/CryptedConfig.h"
#include "shared/WinHandle.h"
#include "tests/settings/ChecksumReference.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

// The plain text of one key. The tests write it encrypted and compare against it after decrypting.
const std::string kText = "[Common]\r\nAlerts=0\r\n\r\n";

UniqueHandle OpenWithoutSharing(const std::wstring& file) {
  // A share mode of 0 makes every other open of the file fail for as long as the handle lives.
  return UniqueHandle(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

// Either code is accepted for a file held open elsewhere.
bool InUseError(int32_t code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED; }

TEST(StoreWin, LockedFileIsRetriedThenRaisesAndStaysWhole) {
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  test::WriteAllBytes(file, test::Encrypted(kText));
  TCryptedConfig store(file);
  {
    const UniqueHandle lock = OpenWithoutSharing(file);
    ASSERT_TRUE(lock);
    const ULONGLONG start = ::GetTickCount64();
    try {
      store.WriteInteger(kSectionCommon, kKeyRedAlerts, 0);
      ADD_FAILURE() << "a write to a locked file must raise";
    } catch (const TFileError& e) {
      EXPECT_TRUE(InUseError(e.Code())) << e.Code();
    }
    // The write took at least a second before it raised, so it retried for a while rather than
    // failing on the first try.
    EXPECT_GE(::GetTickCount64() - start, 1000u);  // it was retried, not given up at once
    try {
      // Opening a store on the held file raises as well.
      TCryptedConfig second(file);
      ADD_FAILURE() << "opening a locked file must raise";
    } catch (const TFileError& e) {
      EXPECT_TRUE(InUseError(e.Code())) << e.Code();
    }
  }
  EXPECT_EQ(test::ReadAllBytes(file), test::Encrypted(kText));
  // A failed write leaves no staged .tmp file behind.
  EXPECT_FALSE(std::filesystem::exists(folder.Root() / "settings.dat.tmp"));
  store.UpdateFile();  // the change waited in memory
  EXPECT_EQ(test::Decrypted(test::ReadAllBytes(file)), "[Common]\r\nAlerts=0\r\nRedAlerts=0\r\n\r\n");
}

TEST(StoreWin, LockReleasedWithinTheRetryTimeLetsTheWriteThrough) {
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  test::WriteAllBytes(file, test::Encrypted(kText));
  TCryptedConfig store(file);
  UniqueHandle lock = OpenWithoutSharing(file);
  ASSERT_TRUE(lock);
  std::thread release([&] {
    ::Sleep(300);
    lock.reset();
  });
  EXPECT_NO_THROW(store.WriteInteger(kSectionCommon, kKeyAlerts, 1));
  release.join();
  EXPECT_EQ(test::Decrypted(test::ReadAllBytes(file)), "[Common]\r\nAlerts=1\r\n\r\n");
}

TEST(StoreWin, WhatTheSystemCodePageLacksIsKeptAsUtf16) {
  // The expected bytes below hold only for code page 1252.
  if (::GetACP() != 1252) GTEST_SKIP() << "expectations are for code page 1252, not " << ::GetACP();
  test::TempFolder folder;
  const std::wstring file = folder.Path(L"settings.dat");
  // What the code page holds stays ANSI.
  TCryptedConfig(file).WriteString(kTrustedSection, L"F0", L"c:\\\u00e9\u20ac.exe");
  // In code page 1252, é is 0xE9 and € is 0x80, so both stay single bytes.
  EXPECT_EQ(test::Decrypted(test::ReadAllBytes(file)), "[Trusted]\r\nF0=c:\\\xe9\x80.exe\r\n\r\n");
  // No question marks and no best fit either (U+0100 must not become "A"):
  // the path names the same file when read back.
  const std::wstring path = L"c:\\apps\\V\u00e9lmora \u0422\u0435\u0441\u0442\u0100\\app.exe";
  TCryptedConfig(file).WriteString(kTrustedSection, L"F1", path);
  EXPECT_EQ(TCryptedConfig(file).ReadString(kTrustedSection, L"F1", L""), path);
  // The earlier F0 survives the switch of encoding unchanged.
  EXPECT_EQ(TCryptedConfig(file).ReadString(kTrustedSection, L"F0", L""), L"c:\\\u00e9\u20ac.exe");
}

TEST(ChecksumsWin, EightGigabyteSparseFileReadsOnlyItsSamples) {
  test::TempFolder folder;
  const std::wstring path = folder.Path(L"sparse.bin");
  // 8 GiB plus 12345 bytes, beyond what 32-bit file offsets reach.
  const uint64_t size = (8ull << 30) + 12345;
  const std::map<uint64_t, uint8_t> bytes = {{0, 'M'},
                                             {1, 'Z'},
                                             {64, 7},
                                             {1504, 9},
                                             {8190, 5},
                                             {size / 2, 0x11},
                                             {size / 2 + 1, 0x22},
                                             {size / 2 + 32762, 0x33},
                                             {size / 2 + 32764, 0x55},
                                             {size - 1, 0x44}};
  {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD returned = 0;
    // A failed FSCTL_SET_SPARSE is only reported. The test goes on, because bytes never written
    // still read as zeros.
    if (!::DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr))
      std::printf("note: FSCTL_SET_SPARSE failed (%lu); the file system makes holes itself\n",
                  ::GetLastError());
    for (const auto& [offset, value] : bytes) {
      LARGE_INTEGER at{};
      at.QuadPart = static_cast<LONGLONG>(offset);
      DWORD wrote = 0;
      ASSERT_TRUE(::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN));
      ASSERT_TRUE(::WriteFile(file.get(), &value, 1, &wrote, nullptr));
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // Setting the end of file at size gives the file its full length. Everything after the last
    // written byte reads as zero.
    ASSERT_TRUE(::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(file.get()));
  }
  int32_t first = 0, second = 0;
  ASSERT_TRUE(CalcFileChecksums(path, first, second));
  // The reference computes the expected pair from a byte at each offset: the table's value where
  // it has one, zero elsewhere.
  const auto expected = test::ReferenceChecksums(size, [&](uint64_t k) {
    const auto it = bytes.find(k);
    return it == bytes.end() ? uint8_t{0} : it->second;
  });
  EXPECT_EQ(std::pair(first, second), expected);
}

}  // namespace
}  // namespace velm
