#pragma once
// The error a database load raises to its caller: a readable text for the log
// (what was wrong and where in the file).
#include <stdexcept>
#include <string>

namespace velm {

class TDatabaseError : public std::runtime_error {
 public:
  explicit TDatabaseError(const std::wstring& text);
  const std::wstring& Text() const { return text_; }

 private:
  std::wstring text_;
};

}  // namespace velm
