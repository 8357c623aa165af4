#pragma once
// The error a database load raises to its caller: a readable text for the log
// (what was wrong and where in the file).
#include <string>

#include "shared/FileError.h"

namespace velm {

class TDatabaseError : public TCodedError {
 public:
  explicit TDatabaseError(std::wstring text) : TCodedError(kErrorFileInvalid, std::move(text)) {}
};

}  // namespace velm
