#include "client/alerts/ExeExtendedInfo.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velm {
namespace {

// Where VerQueryValueW points into the block, how many bytes lie between
// there and the block's end; 0 for a pointer outside it.
size_t BytesLeft(const std::vector<uint8_t>& block, const void* value) {
  const auto* at = static_cast<const uint8_t*>(value);
  if (at < block.data() || at >= block.data() + block.size()) return 0;
  return static_cast<size_t>(block.data() + block.size() - at);
}

// The string value at `path` in the block, if present: as long as the length
// the block gives it (in characters), cut at a zero inside it, never past the
// block's end. A string without its terminating zero ends there too.
bool QueryString(const std::vector<uint8_t>& block, const std::wstring& path, std::wstring& out) {
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr) return false;
  const size_t units = std::min<size_t>(length, BytesLeft(block, value) / sizeof(wchar_t));
  const std::wstring_view text(static_cast<const wchar_t*>(value), units);
  out = text.substr(0, text.find(L'\0'));
  return true;
}

}  // namespace

bool GetExeFileInfo(std::wstring_view fileName, TFileInfo& info) {
  try {
    const std::wstring path(fileName);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return false;
    std::vector<uint8_t> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return false;

    std::wstring key;
    void* value = nullptr;
    UINT length = 0;
    if (::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && value != nullptr &&
        length >= sizeof(uint32_t) && BytesLeft(block, value) >= sizeof(uint32_t)) {
      uint32_t first = 0;  // the first one only; the block need not align it
      std::memcpy(&first, value, sizeof first);
      key = TranslationKey(first);
    }

    const std::wstring base = L"\\StringFileInfo\\" + key + L"\\";
    QueryString(block, base + L"FileDescription", info.Description);
    QueryString(block, base + L"CompanyName", info.CompanyName);
    return true;
  } catch (...) {
    return false;  // out of memory for a huge block: counts as not read
  }
}

}  // namespace velm
