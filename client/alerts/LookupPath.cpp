#include "client/alerts/LookupPath.h"

#include <array>

namespace velm {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 0x20) : c; }

bool SameLetters(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// The system maps these names to devices in any folder, with any extension.
bool IsDeviceName(std::wstring_view component) {
  std::wstring_view base = component.substr(0, component.find_first_of(L".:"));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  static constexpr std::array<std::wstring_view, 7> kNames = {L"CON",    L"PRN",     L"AUX",   L"NUL",
                                                              L"CONIN$", L"CONOUT$", L"CLOCK$"};
  for (std::wstring_view name : kNames)
    if (SameLetters(base, name)) return true;
  if (base.size() == 4 &&
      (SameLetters(base.substr(0, 3), L"COM") || SameLetters(base.substr(0, 3), L"LPT"))) {
    const wchar_t digit = base[3];
    // Digits 0-9 and the superscripts one, two and three count alike.
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
  }
  return false;
}

// The components after `start`; false when one is a device name.
bool ComponentsArePlain(std::wstring_view path, size_t start) {
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (IsDeviceName(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool IsPlainFilePath(std::wstring_view path) {
  if (path.size() < 4 || path.size() > kMaxLookupPath) return false;
  if (path.find(L'\0') != std::wstring_view::npos) return false;
  const wchar_t drive = Upper(path[0]);
  if (drive >= L'A' && drive <= L'Z' && path[1] == L':' && IsSeparator(path[2]))
    return ComponentsArePlain(path, 3);
  if (!IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
  // \\server\share\...: not \\.\ or \\?\ (devices, pipes, raw paths), and
  // not a server's pipe or mailslot namespace.
  const size_t serverEnd = [&] {
    size_t i = 2;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    return i;
  }();
  const std::wstring_view server = path.substr(2, serverEnd - 2);
  if (server.empty() || server.find_first_not_of(L'.') == std::wstring_view::npos || server.front() == L'?' ||
      server.front() == L';' || serverEnd >= path.size())
    return false;
  size_t shareEnd = serverEnd + 1;
  while (shareEnd < path.size() && !IsSeparator(path[shareEnd])) ++shareEnd;
  std::wstring_view share = path.substr(serverEnd + 1, shareEnd - serverEnd - 1);
  if (share.empty() || shareEnd >= path.size()) return false;
  // The redirector drops trailing dots and blanks from a share name ("pipe."
  // is the pipe namespace), and IPC$ reaches the server's pipes as well.
  while (!share.empty() && (share.back() == L'.' || share.back() == L' ')) share.remove_suffix(1);
  if (share.empty() || SameLetters(share, L"PIPE") || SameLetters(share, L"MAILSLOT") || SameLetters(share, L"IPC$"))
    return false;
  return ComponentsArePlain(path, shareEnd + 1);
}

}  // namespace velm
