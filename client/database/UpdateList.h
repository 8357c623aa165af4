#pragma once
// The update protocol without the network: the list request URL and its
// user_date value, the list response split into entries, the checks an entry
// must pass before it names a local file, and the URL of one file request.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// The maker's update server; the list script lies in its root folder.
inline constexpr std::wstring_view kUpdateServerHost = L"update.velmora.example";
inline constexpr std::wstring_view kUpdateScript = L"update41.php";

// "http://update.velmora.example/update41.php?elem="
std::wstring UpdateEndpoint();
// "&user_date=" + userDate, nothing percent-encoded: the query after the endpoint.
std::wstring UserDateQuery(std::wstring_view userDate);
// UpdateEndpoint() + UserDateQuery(userDate).
std::wstring UpdateListUrl(std::wstring_view userDate);

// An OLE date as a day count in general format: at most 15 significant digits,
// no thousands separator, `decimalSeparator` in place of the point.
std::wstring FormatUserDate(double oleDate, std::wstring_view decimalSeparator);

// The list response split at "|": a "|" at the very end adds no entry, two in
// a row give an empty entry, nothing is trimmed. An empty body gives one empty
// entry (callers treat an empty body as "no update" before splitting).
std::vector<std::wstring> SplitFileList(std::wstring_view body);

// Why these entries may not be fetched into the data folder, or nullopt: at
// most kMaxListEntries of them, every entry a plain file name
// (StoredNameFault), none naming one of the product's own files there, and
// none coming twice (the second move would find nothing).
std::optional<std::wstring> FileListFault(std::span<const std::wstring> entries);

// The URL of the file request for `entry`: the entry itself when it carries a
// scheme and host, else resolved against the list URL (same scheme and host,
// the list script's folder).
std::wstring ResolveEntryUrl(std::wstring_view listUrl, std::wstring_view entry);

// Where a redirect from `from` leads: `location` when it carries a scheme and
// host, else resolved against `from` (a path from the root, or relative to its folder).
std::wstring ResolveRedirect(std::wstring_view from, std::wstring_view location);
// Why a redirect to `url` is not followed, or nullopt: only to http.
std::optional<std::wstring> RedirectFault(std::wstring_view url);

// A reason for a WinINet or socket error code the system gives no text for.
std::wstring InternetErrorFallback(uint32_t code);

// The list body as text: UTF-8 (ASCII names are the norm); nullopt for bytes
// that are not text (NUL or invalid sequences).
std::optional<std::wstring> DecodeListBody(std::span<const uint8_t> body);

// Where the whole run stands, in thousandths of kRunProgressMax: the list
// request fills the first 20, then each of `entries` an equal share of the
// rest (its signature the first fiftieth of the share, the database the
// remainder). `entry` is the entry fetched (nullopt: the list request),
// `done` of `total` the bytes of its transfer so far. The bar so reaches the
// end only with the run's last transfer, never while the next one waits.
inline constexpr int32_t kRunProgressMax = 1000;
int32_t RunProgress(std::optional<std::size_t> entry, std::size_t entries, bool signature, uint64_t done,
                    uint64_t total);

// A captive portal answers with a web page: leading blanks, then "<".
bool LooksLikeHtml(std::span<const uint8_t> body);
bool IsHtmlContentType(std::wstring_view contentType);

// "Downloading file " + entry + "..." (empty entry during the list request).
std::wstring DownloadProgressText(std::wstring_view currentFile);

// Limits a run puts on what the server sends. Every file of a run stays on
// disk until the last one is checked, so the run as a whole is bounded too.
inline constexpr uint64_t kMaxListBytes = 64 * 1024;
inline constexpr uint64_t kMaxDownloadBytes = 256ull << 20;
inline constexpr std::size_t kMaxListEntries = 16;
inline constexpr uint64_t kMaxRunBytes = 512ull << 20;

}  // namespace velm
