#pragma once
// Wire format of the service pipe, as pure functions: bytes in, fields out.
// A block holds UTF-16LE text; the service sends length-prefixed fields
// (width digit, decimal length, text), the client a bare word.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/PipeCommunicationConsts.h"

namespace velm {

using TPipeBlock = std::array<std::byte, kPipeBlockSize>;

// The text of a read of byteCount bytes into block: it ends at the first zero
// code unit, or after byteCount / 2 units (an odd count rounds down). A count
// beyond the block is taken as the whole block.
std::u16string BlockText(std::span<const std::byte> block, size_t byteCount);

// The block the client writes for a word: the word (cut to kMaxOutgoingUnits,
// so its zero unit always fits), a zero unit, then zero bytes.
TPipeBlock OutgoingBlock(std::u16string_view word);

// Takes the first field off the front of rest. Fails when rest is empty, the
// width is not a digit or is 0, or the length is not plain decimal digits. A
// length beyond the rest gives the rest; a length of 0 gives an empty field.
// cut (when given) tells whether the field stated more units than it got.
bool ReadField(std::u16string_view& rest, std::u16string& field, bool* cut = nullptr);

// Appends the fields of a received text to list, up to the first field that
// fails or is empty; the text ends at its first zero unit. cut (when given)
// gets one entry per field appended: true where the block ended (or a zero
// unit came) before the field's stated length, so the field is a remnant.
void SplitMessage(std::u16string_view text, std::vector<std::u16string>& list,
                  std::vector<bool>* cut = nullptr);

// The service's side: one field as it travels (width digit, length, text).
std::u16string EncodeField(std::u16string_view value);

// Little-endian bytes of a text, without a terminator.
std::vector<std::byte> Utf16LeBytes(std::u16string_view text);

// Open errors that only mean "no service yet" and are retried silently.
bool IsQuietOpenError(uint32_t errorCode);

// Read errors after which the pipe can never deliver data again: broken
// (109), being closed (232), no longer connected (233).
bool EndsLink(uint32_t errorCode);

}  // namespace velm
