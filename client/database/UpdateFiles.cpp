#include "UpdateFiles.h"

#include <windows.h>

#include "Logger.h"

namespace velm {
namespace {

constexpr int kMoveAttempts = 20;  // 20 x 100 ms while the service has the file open
constexpr DWORD kMoveRetryMs = 100;

std::wstring LastErrorText() { return ErrorText(static_cast<int32_t>(::GetLastError())); }

bool InUse(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

}  // namespace

std::optional<std::wstring> UpdateFiles::Create(const std::wstring& entry) {
  File file{entry, folder_ + entry, {}};
  // No write sharing: what is checked later is what was downloaded. Delete
  // sharing lets the file be moved while it is still open.
  file.handle.reset(::CreateFileW(file.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.handle) return L"Cannot create " + file.path + L": " + LastErrorText();
  files_.push_back(std::move(file));
  return std::nullopt;
}

bool UpdateFiles::Write(std::span<const uint8_t> bytes) {
  if (files_.empty() || !files_.back().handle) return false;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!::WriteFile(files_.back().handle.get(), bytes.data(), part, &written, nullptr) || written == 0) {
      LogMessage(LastErrorText(), L"TInetUpdateThread.Write");
      return false;
    }
    bytes = bytes.subspan(written);
  }
  return true;
}

std::optional<std::vector<uint8_t>> UpdateFiles::ReadBack() {
  if (files_.empty() || !files_.back().handle) return std::nullopt;
  HANDLE h = files_.back().handle.get();
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size) || size.QuadPart < 0 || size.QuadPart > (1ll << 30)) return std::nullopt;
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!::ReadFile(h, bytes.data() + done, part, &got, nullptr) || got == 0) return std::nullopt;
    done += got;
  }
  // The data reaches the disk before the name does.
  if (!::FlushFileBuffers(h)) LogMessage(LastErrorText(), L"TInetUpdateThread.ReadBack");
  return bytes;
}

std::optional<std::wstring> UpdateFiles::PutInPlace(const std::wstring& entry) {
  for (File& file : files_) {
    if (file.entry != entry || !file.handle) continue;
    const std::wstring target = DatabasePath();
    for (int attempt = 1;; ++attempt) {
      if (::MoveFileExW(file.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        file.handle.reset();
        file.path.clear();  // moved: nothing left to remove
        return std::nullopt;
      }
      const DWORD code = ::GetLastError();
      if (!InUse(code) || attempt == kMoveAttempts) {
        return L"Cannot replace " + target + L": " + ErrorText(static_cast<int32_t>(code));
      }
      ::Sleep(kMoveRetryMs);
    }
  }
  return L"No downloaded file " + entry;
}

void UpdateFiles::RemoveAll() {
  for (File& file : files_) {
    file.handle.reset();
    if (!file.path.empty() && !::DeleteFileW(file.path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
      LogMessage(L"Cannot delete " + file.path + L": " + LastErrorText(), L"TInetUpdateThread.RemoveAll");
    }
  }
  files_.clear();
}

}  // namespace velm
