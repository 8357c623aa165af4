#include "ExeExtendedInfo.h"

#include <windows.h>

#include <vector>

namespace velm {
namespace {

// The zero-terminated string value at `path` in the block, if present.
bool QueryString(const std::vector<uint8_t>& block, const std::wstring& path, std::wstring& out) {
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr)
    return false;
  out = static_cast<const wchar_t*>(value);  // up to the terminating zero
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
    if (::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) &&
        value != nullptr && length >= sizeof(uint32_t))
      key = TranslationKey(*static_cast<const uint32_t*>(value));  // the first one only

    const std::wstring base = L"\\StringFileInfo\\" + key + L"\\";
    QueryString(block, base + L"FileDescription", info.Description);
    QueryString(block, base + L"CompanyName", info.CompanyName);
    return true;
  } catch (...) {
    return false;  // out of memory for a huge block: counts as not read
  }
}

}  // namespace velm
