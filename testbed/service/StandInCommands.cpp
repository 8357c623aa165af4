#include "testbed/service/StandInCommands.h"

#include <algorithm>
#include <cstdio>

#include "client/core/MessageFraming.h"

namespace velm::standin {

namespace {

constexpr size_t kMaxPayload = 65536;

std::optional<unsigned> HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return std::nullopt;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// One escape after a backslash inside quotes; advances pos past it.
bool ReadEscape(std::u16string_view line, size_t& pos, std::u16string& word) {
  if (pos >= line.size()) return false;
  const char16_t c = line[pos++];
  switch (c) {
    case u'"':
      word += u'"';
      return true;
    case u'\\':
      word += u'\\';
      return true;
    case u'n':
      word += u'\n';
      return true;
    case u'r':
      word += u'\r';
      return true;
    case u't':
      word += u'\t';
      return true;
    case u'0':
      word += u'\0';
      return true;
    case u'u': {
      if (pos + 4 > line.size()) return false;
      unsigned value = 0;
      for (size_t i = 0; i < 4; ++i) {
        const auto d = HexDigit(line[pos + i]);
        if (!d) return false;
        value = value * 16 + *d;
      }
      pos += 4;
      word += static_cast<char16_t>(value);
      return true;
    }
    default:
      return false;
  }
}

std::vector<std::byte> TextPayload(std::u16string_view text) {
  std::vector<std::byte> bytes = Utf16LeBytes(text);
  // The two zero bytes form one UTF-16 zero unit that ends the text.
  bytes.push_back(std::byte{0});
  bytes.push_back(std::byte{0});
  return bytes;
}

}  // namespace

std::optional<Command> ParseCommand(std::u16string_view line, std::string& error) {
  std::vector<std::u16string> words;
  size_t pos = 0;
  while (pos < line.size()) {
    if (IsBlank(line[pos])) {
      ++pos;
      continue;
    }
    std::u16string word;
    if (line[pos] == u'"') {
      ++pos;
      for (;;) {
        if (pos >= line.size()) {
          error = "unterminated quote";
          return std::nullopt;
        }
        const char16_t c = line[pos++];
        if (c == u'"') break;
        if (c != u'\\') {
          word += c;
        } else if (!ReadEscape(line, pos, word)) {
          error = "bad escape";
          return std::nullopt;
        }
      }
    } else {
      while (pos < line.size() && !IsBlank(line[pos])) word += line[pos++];
    }
    words.push_back(std::move(word));
  }
  Command command;
  // A blank line, or one whose first word starts with #, yields a Command with an empty verb and
  // no error.
  if (words.empty() || words.front().starts_with(u"#")) return command;
  // Non-ASCII units in the verb become '?', so the verb stays narrow.
  for (char16_t c : words.front()) command.verb += static_cast<char>(c < 0x80 ? c : '?');
  command.args.assign(words.begin() + 1, words.end());
  return command;
}

std::optional<uint64_t> ParseCount(std::u16string_view text) {
  // At most 18 digits keeps the value below 10^18, so value * 10 cannot overflow uint64_t.
  if (text.empty() || text.size() > 18) return std::nullopt;
  uint64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  return value;
}

std::optional<std::vector<std::byte>> ParseHex(std::u16string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::byte> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const auto high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (!high || !low) return std::nullopt;
    bytes.push_back(static_cast<std::byte>(*high * 16 + *low));
  }
  return bytes;
}

std::optional<SendRequest> ParseSend(std::string_view verb, std::span<const std::u16string> args,
                                     std::string& error) {
  if (args.empty()) {
    error = "missing instance";
    return std::nullopt;
  }
  SendRequest request{args.front(), {}};
  args = args.subspan(1);
  std::optional<size_t> size;
  // bytes= is recognized only right after the instance, and its value may not exceed kMaxPayload.
  if (!args.empty() && args.front().starts_with(u"bytes=")) {
    const auto n = ParseCount(std::u16string_view(args.front()).substr(6));
    if (!n || *n > kMaxPayload) {
      error = "bad bytes= value";
      return std::nullopt;
    }
    size = static_cast<size_t>(*n);
    args = args.subspan(1);
  }
  if (verb == "send") {
    std::u16string text;
    // Every remaining argument passes through EncodeField, and the results are joined with nothing
    // between them.
    for (const auto& value : args) text += EncodeField(value);
    request.payload = TextPayload(text);
  } else if (verb == "send-text" && args.size() == 1) {
    request.payload = TextPayload(args.front());
  } else if (verb == "send-hex" && args.size() == 1) {
    auto bytes = ParseHex(args.front());
    if (!bytes) {
      error = "bad hex";
      return std::nullopt;
    }
    request.payload = std::move(*bytes);
    // Without bytes=, a hex payload keeps its exact length, while text payloads are padded to
    // kPipeBlockSize.
    if (!size) size = request.payload.size();
  } else {
    error = "expected " + std::string(verb) + " INSTANCE [bytes=N] VALUE";
    return std::nullopt;
  }
  // resize pads with zero bytes or cuts the payload short; e.g. a 10-byte text with bytes=4 keeps
  // only its first 4 bytes.
  request.payload.resize(size.value_or(kPipeBlockSize), std::byte{0});
  if (request.payload.size() > kMaxPayload) {
    error = "message too long";
    return std::nullopt;
  }
  return request;
}

std::string EscapeText(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

std::string HexString(std::span<const std::byte> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::byte b : bytes) {
    out += kDigits[std::to_integer<unsigned>(b) >> 4];
    out += kDigits[std::to_integer<unsigned>(b) & 15];
  }
  return out;
}

std::string DescribeBlock(std::span<const std::byte> data) {
  const std::u16string text = BlockText(data, data.size());
  // The tail starts after the text's units and their two-byte terminator; e.g. 8 units put it at
  // byte 18.
  const size_t tailStart = text.size() * 2 + 2;
  const char* tail = "none";
  // A text with no room left for its terminator gives none; otherwise zero when every following
  // byte is zero, else data.
  if (tailStart <= data.size())
    tail = std::all_of(data.begin() + tailStart, data.end(), [](std::byte b) { return b == std::byte{0}; })
               ? "zero"
               : "data";
  return "bytes=" + std::to_string(data.size()) + " tail=" + tail + " text=\"" + EscapeText(text) + "\"";
}

}  // namespace velm::standin
