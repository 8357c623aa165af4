// The machine-wide database run lock: one holder at a time, a bounded and
// cancellable wait, and a holder that died hands it on.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "shared/DatabaseRunLock.h"
#include "testbed/support/DatabaseRunLockHolder.h"

namespace velm {
namespace {

using Status = DatabaseRunLock::Status;

TEST(DatabaseRunLock, OneHolderAtATimeAndTheNextTakesItOnRelease) {
  test::DatabaseRunLockHolder other;
  ASSERT_TRUE(other.held());
  EXPECT_EQ(Status::Busy, DatabaseRunLock::Take(0).status());
  EXPECT_EQ(Status::Busy, DatabaseRunLock::Take(50).status());
  other.Release();
  DatabaseRunLock mine = DatabaseRunLock::Take(1000);
  EXPECT_EQ(Status::Taken, mine.status());
  EXPECT_TRUE(mine);
  mine.Release();
  EXPECT_FALSE(mine);
  EXPECT_EQ(Status::Taken, DatabaseRunLock::Take(0).status());
}

TEST(DatabaseRunLock, ACancelEndsTheWaitAsBusy) {
  test::DatabaseRunLockHolder other;
  ASSERT_TRUE(other.held());
  UniqueHandle cancel(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
  const DatabaseRunLock lock = DatabaseRunLock::Take(INFINITE, cancel.get());
  EXPECT_EQ(Status::Busy, lock.status());
  EXPECT_FALSE(lock);
}

TEST(DatabaseRunLock, AHolderThatDiedHandsItOnAsAbandoned) {
  // The holder's thread ends with the lock still held, as a killed run's would.
  static std::optional<DatabaseRunLock> keptByDeadThread;
  std::thread([] { keptByDeadThread.emplace(DatabaseRunLock::Take(1000)); }).join();
  ASSERT_TRUE(*keptByDeadThread);
  const DatabaseRunLock next = DatabaseRunLock::Take(1000);
  EXPECT_EQ(Status::Abandoned, next.status());
  EXPECT_TRUE(next);
}

TEST(DatabaseRunLock, AMoveHandsTheLockOverOnce) {
  DatabaseRunLock first = DatabaseRunLock::Take(1000);
  ASSERT_TRUE(first);
  DatabaseRunLock second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  second.Release();
  EXPECT_EQ(Status::Taken, DatabaseRunLock::Take(0).status());
}

}  // namespace
}  // namespace velm
