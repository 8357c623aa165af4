#pragma once
// The service stand-in's command language and record format, as pure code.
// One command per line; words are separated by blanks, "..." keeps blanks and
// takes the escapes \" \\ \n \r \t \0 and \uXXXX.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm::standin {

struct Command {
  std::string verb;                  // as written, ASCII
  std::vector<std::u16string> args;  // the words after the verb
};

// nullopt (and a reason in error) for an unterminated quote or a bad escape.
// A blank line or a line starting with # gives an empty verb.
std::optional<Command> ParseCommand(std::u16string_view line, std::string& error);

// Plain decimal digits only.
std::optional<uint64_t> ParseCount(std::u16string_view text);

// Pairs of hexadecimal digits; blanks between bytes are not allowed.
std::optional<std::vector<std::byte>> ParseHex(std::u16string_view text);

struct SendRequest {
  std::u16string slot;             // instance number or "all"
  std::vector<std::byte> payload;  // exactly what is written
};

// For "send" (length-prefixed fields), "send-text" (one raw text) and
// "send-hex" (raw bytes): SLOT [bytes=N] VALUE... A text is followed by a zero
// unit; bytes=N pads with zero bytes or cuts to N. Texts default to one full
// 4096-byte block, hex to its own length.
std::optional<SendRequest> ParseSend(std::string_view verb, std::span<const std::u16string> args,
                                     std::string& error);

// Printable ASCII as is, \" and \\ escaped, every other unit as \uXXXX.
std::string EscapeText(std::u16string_view text);

std::string HexString(std::span<const std::byte> bytes);

// "bytes=N tail=zero|data|none text="...": the text up to the first zero unit,
// and whether everything after that unit is zero bytes (none: no zero unit).
std::string DescribeBlock(std::span<const std::byte> data);

}  // namespace velm::standin
