#pragma once
// The machine's database run lock as another run (another session's client,
// the installer) holds it: taken and kept on a thread of its own until
// Release() or the end of the holder.
#include <windows.h>

#include <atomic>
#include <thread>

#include "shared/DatabaseRunLock.h"
#include "shared/WinHandle.h"

namespace velm::test {

class DatabaseRunLockHolder {
 public:
  DatabaseRunLockHolder() {
    thread_ = std::thread([this] {
      DatabaseRunLock lock = DatabaseRunLock::Take(10000);
      status_ = lock.status();
      ::SetEvent(taken_.get());
      ::WaitForSingleObject(release_.get(), 60000);
    });
    ::WaitForSingleObject(taken_.get(), 15000);
  }
  ~DatabaseRunLockHolder() { Release(); }
  DatabaseRunLockHolder(const DatabaseRunLockHolder&) = delete;
  DatabaseRunLockHolder& operator=(const DatabaseRunLockHolder&) = delete;

  bool held() const { return status_ == DatabaseRunLock::Status::Taken; }
  DatabaseRunLock::Status status() const { return status_; }
  void Release() {
    ::SetEvent(release_.get());
    if (thread_.joinable()) thread_.join();
  }

 private:
  UniqueHandle taken_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle release_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<DatabaseRunLock::Status> status_ = DatabaseRunLock::Status::Failed;
  std::thread thread_;
};

}  // namespace velm::test
