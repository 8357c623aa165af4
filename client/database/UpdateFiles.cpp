#include "client/database/UpdateFiles.h"

#include <windows.h>

#include "shared/FileLayer.h"
#include "shared/Logger.h"

namespace velm {
namespace {

std::wstring LastErrorText() { return ErrorText(static_cast<int32_t>(::GetLastError())); }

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

std::unique_ptr<MappedFile> UpdateFiles::MapLast(uint64_t maxSize) const {
  if (files_.empty() || !files_.back().handle) throw TFileError(ERROR_INVALID_HANDLE, L"No file to map");
  const File& file = files_.back();
  return MappedFile::OfOpenFile(reinterpret_cast<intptr_t>(file.handle.get()), file.path, maxSize);
}

bool UpdateFiles::Flush() {
  if (files_.empty() || !files_.back().handle) return false;
  // The data reaches the disk before the name does.
  if (::FlushFileBuffers(files_.back().handle.get())) return true;
  LogMessage(LastErrorText(), L"TInetUpdateThread.Flush");
  return false;
}

std::optional<std::wstring> UpdateFiles::PutInPlace(const std::wstring& entry) {
  for (File& file : files_) {
    if (file.entry != entry || !file.handle) continue;
    try {
      // Still open without write sharing, so the bytes moved are the bytes checked.
      MoveFileOver(file.path, DatabasePath());
    } catch (const TFileError& error) {
      return error.Text();
    }
    file.handle.reset();
    file.path.clear();  // moved: nothing left to remove
    return std::nullopt;
  }
  return L"No downloaded file " + entry;
}

void UpdateFiles::RemoveAll() {
  for (File& file : files_) {
    file.handle.reset();
    if (!file.path.empty() && !RemoveFile(file.path)) {
      LogMessage(L"Cannot delete " + file.path + L": " + LastErrorText(), L"TInetUpdateThread.RemoveAll");
    }
  }
  files_.clear();
}

}  // namespace velm
