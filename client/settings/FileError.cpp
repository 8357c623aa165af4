/*
 * An exception holding a numeric code and wide text, with what() in UTF-8.
 */
#include "FileError.h"

#include "TextCodec.h"

namespace velm {

TFileError::TFileError(int32_t code, std::wstring text)
    : std::runtime_error(ToUtf8(text)), code_(code), text_(std::move(text)) {}

}  // namespace velm
