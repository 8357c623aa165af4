#include "UpdateList.h"

#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include "AsciiCase.h"
#include "FileNameRules.h"

namespace velm {
namespace {

// Files of the product in the data folder that a download must never empty or
// replace under its own name.
bool IsProductFile(std::wstring_view name) {
  const std::wstring lower = AsciiLower(name);
  static constexpr std::array<std::wstring_view, 4> kNames = {L"database.db", L"db_backup.db", L"settings.dat",
                                                              L"db_unpacked.dat"};
  for (std::wstring_view product : kNames) {
    if (lower == product) return true;
  }
  return lower.ends_with(L"_decrypted.dat") || lower.starts_with(L"settings.dat");
}

std::wstring_view::size_type SchemeEnd(std::wstring_view url) {
  const auto colon = url.find(L"://");
  if (colon == std::wstring_view::npos || colon == 0) return std::wstring_view::npos;
  for (wchar_t c : url.substr(0, colon)) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                    c == L'+' || c == L'-' || c == L'.';
    if (!ok) return std::wstring_view::npos;
  }
  return colon + 3;
}

}  // namespace

std::wstring UpdateEndpoint() {
  return L"http://" + std::wstring(kUpdateServerHost) + L"/" + std::wstring(kUpdateScript) + L"?elem=";
}

std::wstring UpdateListUrl(std::wstring_view userDate) {
  return UpdateEndpoint() + L"&user_date=" + std::wstring(userDate);
}

std::wstring FormatUserDate(double oleDate, std::wstring_view decimalSeparator) {
  if (!std::isfinite(oleDate)) oleDate = 0;  // no date is "0", never "nan"
  std::array<char, 64> buffer{};
  // Shortest text for 15 significant digits, as the general format writes it:
  // 2.75, 2.33333333333333, 46000 (no exponent for any real date).
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), oleDate, std::chars_format::general, 15);
  std::wstring text;
  for (const char* p = buffer.data(); p != result.ptr; ++p) {
    if (*p == '.') {
      text += decimalSeparator;
    } else {
      text += static_cast<wchar_t>(*p == 'e' ? 'E' : *p);
    }
  }
  return text;
}

std::vector<std::wstring> SplitFileList(std::wstring_view body) {
  std::vector<std::wstring> entries;
  std::wstring_view rest = body;
  for (auto bar = rest.find(L'|'); bar != std::wstring_view::npos && bar + 1 != rest.size();
       bar = rest.find(L'|')) {
    entries.emplace_back(rest.substr(0, bar));
    rest.remove_prefix(bar + 1);
  }
  if (!rest.empty() && rest.back() == L'|') rest.remove_suffix(1);
  entries.emplace_back(rest);
  return entries;
}

std::optional<std::wstring> FileListFault(std::span<const std::wstring> entries) {
  std::set<std::wstring> seen;
  for (const std::wstring& entry : entries) {
    if (auto fault = PlainFileNameFault(entry)) return L"List entry \"" + entry + L"\" refused: " + *fault;
    if (IsProductFile(entry)) return L"List entry \"" + entry + L"\" refused: it names a file of the product";
    if (!seen.insert(AsciiLower(entry)).second) return L"List entry \"" + entry + L"\" refused: listed twice";
  }
  return std::nullopt;
}

std::wstring ResolveEntryUrl(std::wstring_view listUrl, std::wstring_view entry) {
  if (SchemeEnd(entry) != std::wstring_view::npos) return std::wstring(entry);
  const auto authority = SchemeEnd(listUrl);
  if (authority == std::wstring_view::npos) return std::wstring(entry);
  // The path ends at the query; the folder at its last "/".
  const std::wstring_view upToQuery = listUrl.substr(0, listUrl.find_first_of(L"?#", authority));
  const auto pathStart = upToQuery.find(L'/', authority);
  if (pathStart == std::wstring_view::npos) return std::wstring(upToQuery) + L"/" + std::wstring(entry);
  return std::wstring(upToQuery.substr(0, upToQuery.rfind(L'/') + 1)) + std::wstring(entry);
}

std::optional<std::wstring> DecodeListBody(std::span<const uint8_t> body) {
  std::wstring text;
  text.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    const uint8_t lead = body[i];
    if (lead == 0) return std::nullopt;
    int extra = 0;
    uint32_t code = lead;
    if (lead >= 0xf0 && lead <= 0xf4) {
      extra = 3, code = lead & 0x07;
    } else if (lead >= 0xe0) {
      extra = 2, code = lead & 0x0f;
      if (lead > 0xef) return std::nullopt;
    } else if (lead >= 0xc2) {
      extra = 1, code = lead & 0x1f;
    } else if (lead >= 0x80) {
      return std::nullopt;
    }
    if (body.size() - i <= static_cast<std::size_t>(extra)) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t next = body[i + k];
      if ((next & 0xc0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3f);
    }
    static constexpr std::array<uint32_t, 4> kSmallest = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return std::nullopt;
    if (sizeof(wchar_t) == 2 && code >= 0x10000) {
      code -= 0x10000;
      text += static_cast<wchar_t>(0xd800 + (code >> 10));
      text += static_cast<wchar_t>(0xdc00 + (code & 0x3ff));
    } else {
      text += static_cast<wchar_t>(code);
    }
    i += 1 + extra;
  }
  return text;
}

bool LooksLikeHtml(std::span<const uint8_t> body) {
  std::size_t i = 0;
  if (body.size() >= 3 && body[0] == 0xef && body[1] == 0xbb && body[2] == 0xbf) i = 3;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n')) ++i;
  return i < body.size() && body[i] == '<';
}

bool IsHtmlContentType(std::wstring_view contentType) {
  const std::wstring lower = AsciiLower(contentType);
  return lower.find(L"text/html") != std::wstring::npos || lower.find(L"xhtml") != std::wstring::npos;
}

std::wstring DownloadProgressText(std::wstring_view currentFile) {
  return L"Downloading file " + std::wstring(currentFile) + L"...";
}

}  // namespace velm
