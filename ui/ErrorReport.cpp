/*
 * Builds error-report text and turns any caught exception into a UTF-16 message, converting
 * between UTF-8 and UTF-16 for std::exception's narrow text.
 */
#include "ui/ErrorReport.h"

#include "shared/Utf8.h"

namespace velm::ui {

// The UTF-8 copy is made once here, so what() returns a pointer that lives as long as the error.
Error::Error(std::wstring message) : message_(std::move(message)), narrow_(NarrowToUtf8(message_)) {}

std::wstring ErrorReportText(std::wstring_view message) {
  std::wstring text(message);
  // An empty message becomes a lone full stop.
  if (text.empty() || text.back() != L'.') text.push_back(L'.');
  return text;
}

std::wstring ExceptionMessage(std::exception_ptr error) {
  try {
    // A null pointer rethrows nothing and ends in "Unknown error".
    if (error) std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return WidenUtf8(e.what());
  } catch (...) {
  }
  return L"Unknown error";
}

std::wstring WidenUtf8(std::string_view text) { return FromUtf8(text); }

std::string NarrowToUtf8(std::wstring_view text) { return ToUtf8(text); }

}  // namespace velm::ui
