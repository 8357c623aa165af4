/*
 * Builds and checks the update protocol's pieces as plain strings: the list URL and its user_date
 * text, the list split into vetted entries, the URLs of file requests and redirects, and the run's
 * progress figure. URL resolution rests on SchemeEnd, which finds where the host begins; each
 * resolver hands back its input unchanged when there is no scheme to resolve against. Nothing here
 * touches the network, so the same input always gives the same answer.
 */
#include "client/database/UpdateList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>

#include "client/database/StoredName.h"
#include "shared/AsciiCase.h"
#include "shared/DecimalText.h"
#include "shared/Utf8.h"

namespace velm {
namespace {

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

std::wstring UserDateQuery(std::wstring_view userDate) { return L"&user_date=" + std::wstring(userDate); }

std::wstring UpdateListUrl(std::wstring_view userDate) { return UpdateEndpoint() + UserDateQuery(userDate); }

std::wstring FormatUserDate(double oleDate, std::wstring_view decimalSeparator) {
  // snprintf would write "nan" or "inf" for these.
  if (!std::isfinite(oleDate)) oleDate = 0;  // no date is "0", never "nan"
  std::array<char, 64> buffer{};
  // Shortest text for 15 significant digits, as the general format writes it:
  // 2.75, 2.33333333333333, 46000 (no exponent for any real date). printf's
  // %.15g is that format; std::to_chars would link 180 KB of tables for it.
  const int length = std::snprintf(buffer.data(), buffer.size(), "%.15g", oleDate);
  std::wstring text;
  // snprintf returns the length it wanted, which can exceed the buffer, and a negative value on
  // error leaves the text empty.
  for (int i = 0; i < length && i < static_cast<int>(buffer.size()); ++i) {
    const char c = buffer[static_cast<size_t>(i)];
    // Each other character is the decimal point, so 2.75 with "," gives "2,75" and an exponent
    // letter always comes out as "E".
    if ((c >= '0' && c <= '9') || c == '-' || c == '+') {
      text += static_cast<wchar_t>(c);
    } else if (c == 'e' || c == 'E') {
      text += L'E';
    } else {
      text += decimalSeparator;  // the C library's decimal point, whatever its locale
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
  // The count is checked before any name, so an overlong list is refused whatever its entries are.
  if (entries.size() > kMaxListEntries) {
    return L"The list names " + DecimalText(entries.size()) + L" files, more than the " +
           DecimalText(kMaxListEntries) + L" one run fetches";
  }
  std::set<std::wstring> seen;
  for (const std::wstring& entry : entries) {
    // The same rule as for the names in a database file: plain names only,
    // and none of the files the product keeps in the data folder.
    const std::wstring fault = StoredNameFault(L"", entry);
    if (!fault.empty()) return L"List entry \"" + entry + L"\" refused: " + fault;
    // Duplicates are compared after ASCII lowercasing, so "DB.BIN" after "db.bin" is refused; the
    // first fault found is the one reported.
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

std::wstring ResolveRedirect(std::wstring_view from, std::wstring_view location) {
  if (SchemeEnd(location) != std::wstring_view::npos) return std::wstring(location);
  const auto authority = SchemeEnd(from);
  if (authority == std::wstring_view::npos) return std::wstring(location);
  const auto pathStart = from.find_first_of(L"/?#", authority);
  const std::wstring_view origin = from.substr(0, pathStart);
  if (location.starts_with(L"//")) return std::wstring(from.substr(0, authority - 2)) + std::wstring(location);
  if (location.starts_with(L"/")) return std::wstring(origin) + std::wstring(location);
  const std::wstring_view upToQuery = from.substr(0, from.find_first_of(L"?#", authority));
  if (pathStart == std::wstring_view::npos || upToQuery.size() <= pathStart || upToQuery[pathStart] != L'/')
    return std::wstring(origin) + L"/" + std::wstring(location);
  return std::wstring(upToQuery.substr(0, upToQuery.rfind(L'/') + 1)) + std::wstring(location);
}

std::optional<std::wstring> RedirectFault(std::wstring_view url) {
  const auto end = SchemeEnd(url);
  if (end == std::wstring_view::npos || AsciiLower(url.substr(0, end)) != L"http://" || end == url.size()) {
    return L"A redirect to " + std::wstring(url) + L" (only http is followed)";
  }
  return std::nullopt;
}

std::wstring InternetErrorFallback(uint32_t code) {
  switch (code) {
    case 10060:  // WSAETIMEDOUT
    case 12002:  // ERROR_INTERNET_TIMEOUT
      return L"The server did not answer in time";
    case 10061:  // WSAECONNREFUSED
    case 12029:  // ERROR_INTERNET_CANNOT_CONNECT
      return L"The connection to the server could not be made";
    case 10054:  // WSAECONNRESET
    case 12030:  // ERROR_INTERNET_CONNECTION_ABORTED
    case 12031:  // ERROR_INTERNET_CONNECTION_RESET
      return L"The server broke the connection off";
    case 12007:  // ERROR_INTERNET_NAME_NOT_RESOLVED
      return L"The server's name could not be resolved";
    case 12017:  // ERROR_INTERNET_OPERATION_CANCELLED
      return L"The request was ended";
    case 12152:  // ERROR_HTTP_INVALID_SERVER_RESPONSE
      return L"The server's answer was not understood";
    default:
      return L"The system has no text for this error";
  }
}

std::optional<std::wstring> DecodeListBody(std::span<const uint8_t> body) {
  const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  std::wstring text = FromUtf8(bytes);
  // The codec turns what is not UTF-8 into U+FFFD; a list holds names, not that.
  if (text.find_first_of(std::wstring_view(L"\0\uFFFD", 2)) != std::wstring::npos) return std::nullopt;
  return text;
}

bool LooksLikeHtml(std::span<const uint8_t> body) {
  std::size_t i = 0;
  // Skips three leading bytes only when all three match; an empty or all-blank body is not taken
  // for a page.
  if (body.size() >= 3 && body[0] == 0xef && body[1] == 0xbb && body[2] == 0xbf) i = 3;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n')) ++i;
  return i < body.size() && body[i] == '<';
}

bool IsHtmlContentType(std::wstring_view contentType) {
  const std::wstring lower = AsciiLower(contentType);
  // Substring tests, so "application/xhtml+xml" and "Text/HTML; charset=utf-8" both count.
  return lower.find(L"text/html") != std::wstring::npos || lower.find(L"xhtml") != std::wstring::npos;
}

std::wstring DownloadProgressText(std::wstring_view currentFile) {
  return L"Downloading file " + std::wstring(currentFile) + L"...";
}

int32_t RunProgress(std::optional<std::size_t> entry, std::size_t entries, bool signature, uint64_t done,
                    uint64_t total) {
  constexpr double kList = 20;
  // No announced size leaves the transfer's own part at 0, and done is capped at total.
  const double part = total == 0 ? 0.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  // The list request alone: done 1 of total 2 gives 10, truncated rather than rounded.
  if (!entry || entries == 0) return static_cast<int32_t>(kList * part);
  const double share = (kRunProgressMax - kList) / static_cast<double>(entries);
  const double sigShare = share / 50;
  // An entry index past the last is held at the last share. With 2 entries each share is 490 and
  // sigShare 9.8; entry 0's database at half done gives 20 + 9.8 + 480.2 × 0.5 = 269.9, rounded to
  // 270.
  double at = kList + share * static_cast<double>(std::min(*entry, entries - 1));
  at += signature ? sigShare * part : sigShare + (share - sigShare) * part;
  return std::clamp(static_cast<int32_t>(at + 0.5), 0, kRunProgressMax);
}

}  // namespace velm
