#pragma once
// POSIX pieces of the native file code (tests and tools): an owned file
// descriptor and the file error of an errno value.
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "shared/FileError.h"
#include "shared/Utf8.h"

namespace velm {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, for callers that must see the close fail.
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

inline TFileError PosixFileError(int code, const std::wstring& what) {
  return TFileError(
      code, what + L": Error #" + std::to_wstring(code) + L" \"" + FromUtf8(std::strerror(code)) + L"\"");
}

}  // namespace velm
