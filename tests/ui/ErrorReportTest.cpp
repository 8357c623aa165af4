/*
 * Checks the text an error report shows: ErrorReportText adds a closing full stop,
 * ExceptionMessage takes the message out of an exception_ptr, and Error::what gives its wide text
 * as UTF-8.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/ErrorReport.h"

namespace velm::ui {
namespace {

// Only a final '.' prevents the full stop, so "Really?" and a trailing blank still get one, and
// empty text becomes ".".
TEST(ErrorReportText, AppendsAFullStopUnlessTheTextEndsInOne) {
  const struct {
    std::wstring_view in;
    std::wstring_view out;
  } cases[] = {
      {L"Disk full", L"Disk full."},
      {L"Access denied.", L"Access denied."},
      {L"Wait...", L"Wait..."},
      {L"Really?", L"Really?."},
      {L"Ends in a blank. ", L"Ends in a blank. ."},
      {L"", L"."},
      {L"Line one.\r\nLine two", L"Line one.\r\nLine two."},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorReportText(c.in), c.out) << NarrowToUtf8(c.in);
}

TEST(ExceptionMessage, TakesTheTextOfEachKindOfException) {
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(Error(L"Gr\u00fc\u00dfe"))), L"Gr\u00fc\u00dfe");
  // The literal is split because 'e' is a hex digit and would otherwise join the \x9f escape.
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(std::runtime_error("Stra\xc3\x9f"
                                                                        "e"))),
            L"Stra\u00dfe");
  // An exception that is not a std::exception, or a null exception_ptr, gives the fallback text.
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(42)), L"Unknown error");
  EXPECT_EQ(ExceptionMessage(nullptr), L"Unknown error");
}

TEST(ErrorWhat, IsTheMessageInUtf8) { EXPECT_STREQ(Error(L"\u00e9t\u00e9").what(), "\xc3\xa9t\xc3\xa9"); }

}  // namespace
}  // namespace velm::ui
