#pragma once
// The errors our own code raises: the system's error code plus a message that
// names the object and the operation. TFileError is the file layer's; other
// layers derive their own from TCodedError.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace velm {

// Codes the pure code raises itself, in the platform's own numbering.
#ifdef _WIN32
inline constexpr int32_t kErrorFileInvalid = 1006;  // ERROR_FILE_INVALID
inline constexpr int32_t kErrorFileTooLarge = 223;  // ERROR_FILE_TOO_LARGE
#else
inline constexpr int32_t kErrorFileInvalid = 22;   // EINVAL
inline constexpr int32_t kErrorFileTooLarge = 27;  // EFBIG
#endif

class TCodedError : public std::runtime_error {
 public:
  TCodedError(int32_t code, std::wstring text);

  int32_t Code() const { return code_; }
  const std::wstring& Text() const { return text_; }

 private:
  int32_t code_;
  std::wstring text_;
};

class TFileError : public TCodedError {
 public:
  using TCodedError::TCodedError;
};

}  // namespace velm
