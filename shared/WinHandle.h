#pragma once
// RAII owners for the Win32 handles the project uses.
#include <windows.h>
#include <wininet.h>

#include <memory>
#include <type_traits>

namespace velm {

// A kernel handle; both 0 and INVALID_HANDLE_VALUE mean "none".
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return valid(); }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

template <auto Close>
struct CloseWith {
  template <typename T>
  void operator()(T h) const {
    Close(h);
  }
};

using UniqueHKey = std::unique_ptr<std::remove_pointer_t<HKEY>, CloseWith<::RegCloseKey>>;
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, CloseWith<::FreeLibrary>>;
using UniqueServiceHandle =
    std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseWith<::CloseServiceHandle>>;
// A session, connection or request of the HTTP layer (links wininet).
using UniqueInternet = std::unique_ptr<std::remove_pointer_t<HINTERNET>, CloseWith<::InternetCloseHandle>>;

}  // namespace velm
