#include "shared/DatabaseRunLock.h"

#include <sddl.h>

#include <utility>

namespace velm {
namespace {

// Everyone may wait on the lock and release it (SYNCHRONIZE | MUTEX_MODIFY_STATE);
// the system and administrators have full access. A user who made the mutex
// first therefore cannot keep another session's client or the installer out.
constexpr wchar_t kLockSecurity[] = L"D:(A;;0x00100001;;;WD)(A;;GA;;;SY)(A;;GA;;;BA)";

UniqueHandle MakeMutex(uint32_t& error) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    error = ::GetLastError();
    return {};
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  UniqueHandle mutex(::CreateMutexW(&attributes, FALSE, kDatabaseRunLockName));
  error = mutex ? 0 : ::GetLastError();
  ::LocalFree(descriptor);
  if (!mutex && error == ERROR_ACCESS_DENIED) {
    // Made by someone else with less access for us: waiting is all we need.
    mutex.reset(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kDatabaseRunLockName));
    error = mutex ? 0 : ::GetLastError();
  }
  return mutex;
}

}  // namespace

DatabaseRunLock DatabaseRunLock::Take(uint32_t waitMs, HANDLE cancel) {
  DatabaseRunLock lock;
  lock.mutex_ = MakeMutex(lock.error_);
  if (!lock.mutex_) return lock;
  const HANDLE handles[] = {lock.mutex_.get(), cancel};
  const DWORD count = cancel ? 2 : 1;
  const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, waitMs);
  if (result == WAIT_OBJECT_0) {
    lock.status_ = Status::Taken;
  } else if (result == WAIT_ABANDONED_0) {
    lock.status_ = Status::Abandoned;
  } else if (result == WAIT_TIMEOUT || (cancel && result == WAIT_OBJECT_0 + 1)) {
    lock.status_ = Status::Busy;
  } else {
    lock.error_ = ::GetLastError();
    lock.status_ = Status::Failed;
  }
  return lock;
}

DatabaseRunLock& DatabaseRunLock::operator=(DatabaseRunLock&& other) noexcept {
  if (this != &other) {
    Release();
    mutex_ = std::move(other.mutex_);
    status_ = std::exchange(other.status_, Status::Failed);
    error_ = other.error_;
  }
  return *this;
}

void DatabaseRunLock::Release() {
  if (held()) ::ReleaseMutex(mutex_.get());
  status_ = Status::Failed;
  mutex_.reset();
}

}  // namespace velm
