// The machine-wide database run lock: one holder at a time, a bounded and
// cancellable wait, and a holder that died hands it on.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "shared/DatabaseRunLock.h"

namespace velm {
namespace {

using Status = DatabaseRunLock::Status;

// Takes the lock on a thread of its own and keeps it until told to let go.
class OtherHolder {
 public:
  OtherHolder() {
    thread_ = std::thread([this] {
      DatabaseRunLock lock = DatabaseRunLock::Take(1000);
      status_ = lock.status();
      ::SetEvent(taken_.get());
      ::WaitForSingleObject(letGo_.get(), 10000);
    });
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(taken_.get(), 10000));
    EXPECT_EQ(Status::Taken, status_);
  }
  ~OtherHolder() { LetGo(); }
  void LetGo() {
    ::SetEvent(letGo_.get());
    if (thread_.joinable()) thread_.join();
  }

 private:
  UniqueHandle taken_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle letGo_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  Status status_ = Status::Failed;
  std::thread thread_;
};

TEST(DatabaseRunLock, OneHolderAtATimeAndTheNextTakesItOnRelease) {
  OtherHolder other;
  EXPECT_EQ(Status::Busy, DatabaseRunLock::Take(0).status());
  EXPECT_EQ(Status::Busy, DatabaseRunLock::Take(50).status());
  other.LetGo();
  DatabaseRunLock mine = DatabaseRunLock::Take(1000);
  EXPECT_EQ(Status::Taken, mine.status());
  EXPECT_TRUE(mine);
  mine.Release();
  EXPECT_FALSE(mine);
  EXPECT_EQ(Status::Taken, DatabaseRunLock::Take(0).status());
}

TEST(DatabaseRunLock, ACancelEndsTheWaitAsBusy) {
  OtherHolder other;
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
