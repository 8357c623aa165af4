// The lookup's deadline: a lookup that blocks does not hold the caller, and
// its late result lands nowhere harmful.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>

#include "client/alerts/FileLookup.h"
#include "shared/WinHandle.h"
#include "testbed/support/TestSupport.h"

namespace velm {
namespace {

using namespace std::chrono_literals;

TEST(RunLookup, GivesTheResultOfAFastLookup) {
  auto found = RunLookup(
      [] {
        FileLookup r;
        r.info.Description = L"quick";
        r.infoRead = true;
        return r;
      },
      5000ms);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->info.Description, L"quick");
}

TEST(RunLookup, ALateLookupIsDroppedAndFinishesAlone) {
  static std::atomic<bool> finished{false};
  UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE gate = release.get();
  const auto start = std::chrono::steady_clock::now();
  auto found = RunLookup(
      [gate] {
        ::WaitForSingleObject(gate, 10000);  // a path that blocks
        FileLookup r;
        r.icon.reset(::CopyIcon(::LoadIconW(nullptr, IDI_APPLICATION)));
        r.infoRead = true;
        finished = true;
        return r;
      },
      200ms);
  EXPECT_FALSE(found.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // Let it finish now: its icon and result go with the state it shares.
  ::SetEvent(gate);
  for (int i = 0; i < 250 && !finished; ++i) ::Sleep(20);
  EXPECT_TRUE(finished.load());
  ::Sleep(100);  // the worker drops its share of the state
}

// Lookup threads are reused; one that is stuck must not hold up the next
// lookups, which get threads of their own.
TEST(RunLookup, LookupsAfterAStuckOneStillAnswer) {
  UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE gate = release.get();
  const auto quick = [](const wchar_t* text) {
    return [text] {
      FileLookup r;
      r.info.Description = text;
      return r;
    };
  };
  ASSERT_TRUE(RunLookup(quick(L"first"), 5000ms).has_value());  // leaves its thread waiting
  PendingLookup stuck([gate] {
    ::WaitForSingleObject(gate, 10000);
    return FileLookup{};
  });
  for (const wchar_t* text : {L"second", L"third"}) {
    auto found = RunLookup(quick(text), 5000ms);
    ASSERT_TRUE(found.has_value()) << text;
    EXPECT_EQ(found->info.Description, text);
  }
  EXPECT_FALSE(stuck.Take(100ms).has_value());
  ::SetEvent(gate);
  ::Sleep(100);  // the stuck one finishes alone
}

TEST(LookUpFile, PipesAndDevicesAreNeverOpened) {
  // A pipe server that accepts and never answers: a reader would wait for good.
  const wchar_t* name = L"\\\\.\\pipe\\velm-lookup-never-answers";
  UniqueHandle server(::CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1,
                                         4096, 4096, 0, nullptr));
  ASSERT_TRUE(server.valid());
  EXPECT_FALSE(LookUpFile(name).has_value());
  // No client ever connected: connecting now is still pending.
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED o{};
  o.hEvent = event.get();
  EXPECT_FALSE(::ConnectNamedPipe(server.get(), &o));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ::CancelIo(server.get());
}

TEST(LookUpFile, ReadsAFixturesIconAndVersionBlock) {
  auto found = LookUpFile(test::BinFolder() + L"versioned_fixture.exe");
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->icon != nullptr);
  EXPECT_TRUE(found->infoRead);
  EXPECT_EQ(found->info.Description, L"Fixture Tool Deluxe");
}

}  // namespace
}  // namespace velm
