/*
 * what() gets the text in UTF-8, while the wide text and the code are kept as given.
 */
#include "shared/FileError.h"

#include "shared/Utf8.h"

namespace velm {

TCodedError::TCodedError(int32_t code, std::wstring text)
    : std::runtime_error(ToUtf8(text)), code_(code), text_(std::move(text)) {}

}  // namespace velm
