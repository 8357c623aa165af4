#include "client/database/UpdateFiles.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "shared/DecimalText.h"
#include "shared/FileLayer.h"
#include "shared/Logger.h"

namespace velm {
namespace {

constexpr std::wstring_view kWhere = L"TInetUpdateThread.Files";

std::atomic<uint32_t> fileCounter{0};

intptr_t Native(const UniqueHandle& handle) { return reinterpret_cast<intptr_t>(handle.get()); }

bool AllDigits(std::wstring_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

}  // namespace

bool UpdateFiles::IsDownloadName(std::wstring_view name) {
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix))
    return false;
  const std::wstring_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const auto dash = middle.find(L'-');
  return dash != std::wstring_view::npos && AllDigits(middle.substr(0, dash)) &&
         AllDigits(middle.substr(dash + 1));
}

std::optional<std::wstring> UpdateFiles::Create(const std::wstring& entry) {
  File file{entry, {}, {}};
  // A name that exists already (a recycled process id's leftover, or
  // anything else) is never opened: the next number is tried.
  for (int attempt = 0; attempt < 16 && !file.handle; ++attempt) {
    file.path = folder_ + std::wstring(kPrefix) + DecimalText(::GetCurrentProcessId()) + L"-" +
                DecimalText(++fileCounter) + std::wstring(kSuffix);
    // No write sharing: what is checked later is what was downloaded. No
    // delete sharing: nobody renames it away or deletes it meanwhile. DELETE
    // access: it is renamed over database.db through this very handle.
    file.handle.reset(::CreateFileW(file.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD error = ::GetLastError();
    if (!file.handle && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
        error != ERROR_ACCESS_DENIED)
      break;
  }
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
  return MappedFile::OfOpenFile(Native(file.handle), file.path, maxSize);
}

bool UpdateFiles::Flush() {
  if (files_.empty() || !files_.back().handle) return false;
  // The data reaches the disk before the name does.
  if (::FlushFileBuffers(files_.back().handle.get())) return true;
  LogMessage(LastErrorText(), L"TInetUpdateThread.Flush");
  return false;
}

std::optional<std::wstring> UpdateFiles::PutInPlace(std::size_t index) {
  if (index >= files_.size() || !files_[index].handle) return L"No download " + DecimalText(index);
  File& file = files_[index];
  try {
    // Through the handle that was checked: the bytes moved are the bytes checked.
    RenameOpenFileOver(Native(file.handle), file.path, DatabasePath());
  } catch (const TFileError& error) {
    return error.Text();
  }
  file.handle.reset();
  file.path.clear();  // moved: nothing left to remove
  return std::nullopt;
}

void UpdateFiles::RemoveAll() {
  for (File& file : files_) {
    if (file.path.empty()) continue;
    // Deleted through its own handle: the name may be another file's by now.
    if (file.handle && DeleteOpenFile(Native(file.handle), file.path)) {
      file.handle.reset();
      continue;
    }
    file.handle.reset();
    if (!RemoveFile(file.path)) LogMessage(L"Cannot delete " + file.path + L": " + LastErrorText(), kWhere);
  }
  files_.clear();
}

void UpdateFiles::RemoveLeftovers(const std::wstring& dataFolder) {
  const std::wstring pattern = dataFolder + std::wstring(kPrefix) + L"*" + std::wstring(kSuffix);
  WIN32_FIND_DATAW found{};
  std::unique_ptr<void, CloseWith<::FindClose>> search(::FindFirstFileW(pattern.c_str(), &found));
  if (search.get() == INVALID_HANDLE_VALUE) {
    (void)search.release();  // nothing to close
    return;
  }
  do {
    // The wildcard also matches short names: only our own long names count,
    // and never a folder or a link.
    if (!IsDownloadName(found.cFileName)) continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const std::wstring path = dataFolder + found.cFileName;
    // A run that is still going holds its file without delete sharing.
    if (::DeleteFileW(path.c_str())) {
      LogMessage(L"Removed " + path + L", left by an earlier run", kWhere);
    } else if (::GetLastError() != ERROR_SHARING_VIOLATION) {
      LogMessage(L"Cannot delete " + path + L": " + LastErrorText(), kWhere);
    }
  } while (::FindNextFileW(search.get(), &found));
}

}  // namespace velm
