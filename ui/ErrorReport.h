#pragma once
// Text of the application's top-level error report. Pure, so the wording is
// tested natively; Application shows it in the error box.
#include <exception>
#include <string>
#include <string_view>

namespace velm::ui {

// An error raised by our own code with a message in UTF-16.
class Error : public std::exception {
 public:
  explicit Error(std::wstring message);
  const std::wstring& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return narrow_.c_str(); }

 private:
  std::wstring message_;
  std::string narrow_;  // UTF-8 copy for what()
};

// The box text: the message with a full stop appended unless it already ends in one.
std::wstring ErrorReportText(std::wstring_view message);

// The message an exception carries: Error's own text, std::exception::what()
// read as UTF-8, or "Unknown error" for anything else.
std::wstring ExceptionMessage(std::exception_ptr error);

// UTF-8 ↔ UTF-16; malformed input becomes U+FFFD rather than failing.
std::wstring WidenUtf8(std::string_view text);
std::string NarrowToUtf8(std::wstring_view text);

}  // namespace velm::ui
