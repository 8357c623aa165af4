// The velmdb description format (README.md): one directive per line.
#include <charconv>
#include <stdexcept>

#include "tools/velmdb/DatabaseWriter.h"

namespace velm::dbwriter {
namespace {

// A directive after splitting. `number` counts every physical line, blank and comment lines
// included, so errors point at the file's own line.
struct Line {
  size_t number;
  std::string_view keyword, argument;
};

[[noreturn]] void Fail(const Line& line, const std::string& text) {
  throw std::invalid_argument("line " + std::to_string(line.number) + ": " + text);
}

// "[FOLDER\]NAME" split at the last backslash.
void SplitStoredName(const Line& line, std::string_view utf8, std::string& folder, std::string& name) {
  if (utf8.empty()) Fail(line, "a stored file needs a name");
  const size_t slash = utf8.rfind('\\');
  folder = slash == std::string_view::npos ? std::string() : AnsiFromUtf8(utf8.substr(0, slash));
  name = AnsiFromUtf8(slash == std::string_view::npos ? utf8 : utf8.substr(slash + 1));
}

// Spaces between digits are ignored, so "0a 1B" gives {0x0a, 0x1b}. Empty text gives no bytes. Any
// other non-digit fails with its line number.
Bytes FromHex(const Line& line, std::string_view hex) {
  Bytes out;
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    Fail(line, "not a hex digit: " + std::string(1, c));
  };
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits.push_back(c);
  if (digits.size() % 2) Fail(line, "hex bytes need two digits each");
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(digit(digits[i]) << 4 | digit(digits[i + 1])));
  return out;
}

}  // namespace

// A final line without a newline is still read. A trailing newline adds no extra line, because the
// loop stops once the text is empty.
DatabasePlan ParseDescription(std::string_view text) {
  DatabasePlan plan;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // CRLF files read like LF files.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const size_t first = raw.find_first_not_of(" \t");
    // Lines that are blank, or whose first non-blank character is '#', are skipped.
    if (first == std::string_view::npos || raw[first] == '#') continue;
    raw.remove_prefix(first);
    // Only a space separates keyword and argument. The argument keeps everything after the first
    // space, further spaces included.
    const size_t blank = raw.find(' ');
    const Line line{number, raw.substr(0, blank),
                    blank == std::string_view::npos ? std::string_view() : raw.substr(blank + 1)};

    if (line.keyword == "file") {
      // A later "file" line replaces the data name set by an earlier one.
      SplitStoredName(line, line.argument, plan.dataFolder, plan.dataName);
    } else if (line.keyword == "table") {
      // The row count stays unset until a "rows" line follows.
      plan.tables.push_back({AnsiFromUtf8(line.argument), std::nullopt, {}});
    } else if (line.keyword == "rows") {
      if (plan.tables.empty()) Fail(line, "rows before any table");
      int32_t rows = 0;
      // from_chars allows no leading space or '+', and the end check refuses trailing text such as
      // "10x".
      const auto [ptr, ec] =
          std::from_chars(line.argument.data(), line.argument.data() + line.argument.size(), rows);
      if (ec != std::errc() || ptr != line.argument.data() + line.argument.size())
        Fail(line, "rows needs a 32-bit number");
      plan.tables.back().rows = rows;
    } else if (line.keyword == "column") {
      if (plan.tables.empty()) Fail(line, "column before any table");
      plan.tables.back().columns.push_back({AnsiFromUtf8(line.argument), {}});
    } else if (line.keyword == "value" || line.keyword == "hex") {
      if (plan.tables.empty() || plan.tables.back().columns.empty()) Fail(line, "a value before any column");
      // "value" text is stored as UTF-16LE, while "hex" is stored as the literal bytes.
      plan.tables.back().columns.back().values.push_back(
          line.keyword == "value" ? Utf16LeFromUtf8(line.argument) : FromHex(line, line.argument));
    } else if (line.keyword == "record") {
      const size_t blank2 = line.argument.find(' ');
      StoredPlan file;
      // The name runs up to the first space. The rest of the line, if any, is stored byte for byte
      // as the file's content.
      SplitStoredName(line, line.argument.substr(0, blank2), file.folder, file.name);
      if (blank2 != std::string_view::npos) {
        const std::string_view content = line.argument.substr(blank2 + 1);
        file.content.assign(content.begin(), content.end());
      }
      plan.moreFiles.push_back(std::move(file));
    } else {
      Fail(line, "unknown directive \"" + std::string(line.keyword) + "\"");
    }
  }
  return plan;
}

}  // namespace velm::dbwriter
