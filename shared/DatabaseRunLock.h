#pragma once
// One database run at a time on the machine. Every session's client (its
// wizard and, later, its background runs) and the installer put files into the
// one data folder, and each of them stages, moves and commits the database and
// its signature in several steps; two of them interleaving could leave one
// database under another's signature. They all take this machine-wide lock
// around such a run.
//
// A named mutex in the Global namespace, made with a security descriptor that
// lets every user wait on it and release it, so the first program to create
// it (a user's client, or the installer as the system account) does not lock
// the others out. The lock belongs to the thread that took it: take and
// release it on the same thread. A holder that dies leaves it abandoned; the
// next taker gets it (and the run's start-up repair heals what it left).
#include <windows.h>

#include <cstdint>
#include <utility>

#include "shared/WinHandle.h"

namespace velm {

inline constexpr wchar_t kDatabaseRunLockName[] = L"Global\\Velmora Database Run {6F1C2B7E-3D49-4B8A-9E55-0C7A1D2E4F63}";

class DatabaseRunLock {
 public:
  enum class Status {
    Taken,      // this thread holds the lock
    Abandoned,  // taken; its last holder died while holding it
    Busy,       // another run held it for the whole wait
    Failed,     // the mutex could not be made or opened (error())
  };

  // Waits up to `waitMs` (0: only tries; INFINITE is allowed but never used
  // on a thread that must stay responsive). `cancel`, when given, is an event
  // that ends the wait early as Busy.
  static DatabaseRunLock Take(uint32_t waitMs, HANDLE cancel = nullptr);

  DatabaseRunLock(DatabaseRunLock&& other) noexcept { *this = std::move(other); }
  DatabaseRunLock& operator=(DatabaseRunLock&&) noexcept;
  DatabaseRunLock(const DatabaseRunLock&) = delete;
  DatabaseRunLock& operator=(const DatabaseRunLock&) = delete;
  ~DatabaseRunLock() { Release(); }

  bool held() const { return status_ == Status::Taken || status_ == Status::Abandoned; }
  explicit operator bool() const { return held(); }
  Status status() const { return status_; }
  uint32_t error() const { return error_; }
  void Release();

 private:
  DatabaseRunLock() = default;
  UniqueHandle mutex_;
  Status status_ = Status::Failed;
  uint32_t error_ = 0;
};

}  // namespace velm
