// The file layer on Win32. Long paths pass through as given; callers hand in
// full paths.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "shared/DecimalText.h"
#include "shared/FileLayer.h"
#include "shared/Logger.h"
#include "shared/WinHandle.h"

namespace velm {
namespace {

// `path` + "." + process id + "." + a per-process counter: no other writer's.
std::wstring UniqueNameBeside(const std::wstring& path) {
  // The counter is pre-incremented from 0, so the first name is path + ".<pid>.1". The atomic
  // counter keeps threads apart, and the process id keeps processes apart.
  static std::atomic<uint32_t> counter{0};
  return path + L"." + DecimalText(::GetCurrentProcessId()) + L"." + DecimalText(++counter);
}

// With the 2000 ms limit, this allows about 40 attempts before an in-use file is given up.
constexpr DWORD kInUseRetryStepMs = 50;
// Moving 1 MiB per ReadFile or WriteFile keeps each count within a DWORD, whatever the buffer
// size.
constexpr DWORD kPiece = 1 << 20;

// The message ends with the system's text for the code.
TFileError Error(DWORD code, const std::wstring& what) {
  return TFileError(static_cast<int32_t>(code), what + L": " + ErrorText(code));
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

bool InUse(DWORD error) {
  // ERROR_ACCESS_DENIED is retried just like a sharing violation. So a file that is really
  // forbidden fails only after the full 2000 ms.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Calls `attempt` until it succeeds, fails for another reason than a file in
// use, or the retry time is over; GetLastError() then holds the last failure.
template <typename Attempt>
bool RetryWhileInUse(Attempt attempt) {
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    if (attempt()) return true;
    const DWORD error = ::GetLastError();
    // The time is checked only after a failed attempt, so at least one attempt always runs. The
    // error is put back so the caller reads this attempt's failure.
    if (!InUse(error) || ::GetTickCount64() - start >= kFileInUseRetryMs) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(kInUseRetryStepMs);
  }
}

// Opens an existing regular file for reading; devices, pipes and folders are
// refused before a byte is read from them.
UniqueHandle OpenForRead(const std::wstring& path, DWORD share, DWORD flags) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw Error(::GetLastError(), L"Cannot open " + Quoted(path));
  // Attributes are checked before CreateFileW, so a device or folder is never opened. A name that
  // does not exist fails here with the system's code.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
    throw Error(ERROR_ACCESS_DENIED, L"Cannot open " + Quoted(path) + L" (not a file)");
  UniqueHandle file;
  const bool opened = RetryWhileInUse([&] {
    file.reset(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr));
    return file.valid();
  });
  if (!opened) throw Error(::GetLastError(), L"Cannot open " + Quoted(path));
  // A name whose attributes look like a file can still open as a pipe or character device.
  // GetFileType catches those after the open.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK)
    throw Error(ERROR_ACCESS_DENIED, L"Cannot open " + Quoted(path) + L" (not a file)");
  return file;
}

uint64_t SizeOf(HANDLE file, const std::wstring& path, uint64_t maxSize) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) throw Error(::GetLastError(), L"Cannot read " + Quoted(path));
  if (static_cast<uint64_t>(size.QuadPart) > maxSize)
    throw Error(ERROR_FILE_TOO_LARGE, L"Cannot read " + Quoted(path) + L" (" +
                                          DecimalText(size.QuadPart) + L" bytes, at most " +
                                          DecimalText(maxSize) + L" expected)");
  return static_cast<uint64_t>(size.QuadPart);
}

void ReadFully(HANDLE file, std::span<uint8_t> out, const std::wstring& path) {
  for (size_t done = 0; done < out.size();) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, kPiece));
    DWORD got = 0;
    if (!::ReadFile(file, out.data() + done, want, &got, nullptr))
      throw Error(::GetLastError(), L"Cannot read " + Quoted(path));
    // Zero bytes before the end means the file got shorter after its size was taken.
    if (got == 0) throw Error(ERROR_HANDLE_EOF, L"Cannot read " + Quoted(path) + L" (it ended early)");
    done += got;
  }
}

// Creates a temp file of this writer's own beside `target`, fills, flushes
// and closes it; returns its path. Removes it on failure. A leftover of the
// same name (a recycled process id) or a folder there only moves on to the
// next name.
template <typename Fill>
std::wstring WriteNewFileBeside(const std::wstring& target, Fill fill, bool tempName = true) {
  std::wstring temp;
  UniqueHandle file;
  // At most 16 names are tried. An existing file, or ACCESS_DENIED as a folder of that name gives,
  // moves on to the next counter; any other error stops.
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    temp = tempName ? UniqueTempPathBeside(target) : UniqueNameBeside(target);
    file.reset(
        ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD error = ::GetLastError();
    if (!file && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
      break;
  }
  if (!file) throw Error(::GetLastError(), L"Cannot create " + Quoted(temp));
  try {
    fill([&](std::span<const uint8_t> bytes) {
      for (size_t done = 0; done < bytes.size();) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kPiece));
        DWORD wrote = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, want, &wrote, nullptr))
          throw Error(::GetLastError(), L"Cannot write " + Quoted(temp));
        // WriteFile may report fewer bytes than asked, and the loop continues from there.
        done += wrote;
      }
    });
    // The file is flushed before the move, so its bytes are on disk before the target's name
    // points at them.
    if (!::FlushFileBuffers(file.get())) throw Error(::GetLastError(), L"Cannot write " + Quoted(temp));
  } catch (...) {
    // The handle is closed first, because with share mode 0 the delete would otherwise be refused.
    file.reset();
    ::DeleteFileW(temp.c_str());
    throw;
  }
  return temp;
}

// Moves this writer's temp file over the target; removes it when that fails.
void InstallTemp(const std::wstring& temp, const std::wstring& target) {
  try {
    // A temp file that still cannot be moved after the in-use retries is deleted, so none is left
    // beside the target.
    MoveFileOver(temp, target);
  } catch (...) {
    ::DeleteFileW(temp.c_str());
    throw;
  }
}

class Win32MappedFile final : public MappedFile {
 public:
  // The mapping handle is held for the view's whole life. The destructor body unmaps the view
  // first, and mapping_ closes afterwards.
  Win32MappedFile(UniqueHandle mapping, const void* view, size_t size)
      : mapping_(std::move(mapping)), view_(view), size_(size) {}
  ~Win32MappedFile() override {
    if (view_) ::UnmapViewOfFile(view_);
  }
  std::span<const uint8_t> Bytes() const override { return {static_cast<const uint8_t*>(view_), size_}; }

 private:
  UniqueHandle mapping_;
  const void* view_;
  size_t size_;
};

// A zero-length file cannot be mapped, so empty files get this view, which holds no handle.
class EmptyMappedFile final : public MappedFile {
 public:
  std::span<const uint8_t> Bytes() const override { return {}; }
};

}  // namespace

bool FileExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Anything that exists and is not a folder counts, devices included; IsRegularFile also rules
  // out devices.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsRegularFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

PathKind KindOfPath(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
  // ReadOnlyFile comes from the read-only attribute alone, not from access rights.
  return (attributes & FILE_ATTRIBUTE_READONLY) ? PathKind::ReadOnlyFile : PathKind::File;
}

bool CreateFolders(const std::wstring& folder) {
  // Every parent, outermost first; those that exist or cannot be made fail
  // quietly, and the answer is whether the folder is there in the end.
  const std::wstring path = folder + L"\\";
  // Separators count from index 1 on, both slash kinds alike. So C:\a\b tries C:, then C:\a, then
  // C:\a\b.
  for (size_t i = path.find_first_of(L"\\/", 1); i != std::wstring::npos;
       i = path.find_first_of(L"\\/", i + 1))
    ::CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<uint8_t> ReadWholeFile(const std::wstring& path, uint64_t maxSize) {
  // Only reading is shared, so no other writer can change the file while its size is taken and its
  // bytes read.
  const UniqueHandle file = OpenForRead(path, FILE_SHARE_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  std::vector<uint8_t> bytes(static_cast<size_t>(SizeOf(file.get(), path, maxSize)));
  ReadFully(file.get(), bytes, path);
  return bytes;
}

std::wstring UniqueTempPathBeside(const std::wstring& path) { return UniqueNameBeside(path) + L".tmp"; }

std::wstring CreateUniqueFileBeside(const std::wstring& path, std::span<const uint8_t> bytes) {
  return WriteNewFileBeside(path, [&](auto write) { write(bytes); }, /*tempName=*/false);
}

void ReplaceFileWith(const std::wstring& path, std::span<const uint8_t> bytes) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // A read-only target is refused before any temp file is written. A missing target is simply
  // created by the move.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    throw Error(ERROR_ACCESS_DENIED, L"Cannot replace the read-only file " + Quoted(path));
  InstallTemp(WriteNewFileBeside(path, [&](auto write) { write(bytes); }), path);
}

void CopyFileOver(const std::wstring& source, const std::wstring& target) {
  // The source stays open to writers, so the copy reads to whatever end it meets instead of a
  // fixed size, with no size cap.
  const UniqueHandle in = OpenForRead(source, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_SEQUENTIAL_SCAN);
  const std::wstring temp = WriteNewFileBeside(target, [&](auto write) {
    std::vector<uint8_t> piece(kPiece);
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(in.get(), piece.data(), kPiece, &got, nullptr))
        throw Error(::GetLastError(), L"Cannot read " + Quoted(source));
      if (got == 0) break;
      write(std::span<const uint8_t>(piece.data(), got));
    }
  });
  InstallTemp(temp, target);
}

void MoveFileOver(const std::wstring& source, const std::wstring& target) {
  const bool moved = RetryWhileInUse([&] {
    // MOVEFILE_REPLACE_EXISTING lets the move take over an existing target. MOVEFILE_WRITE_THROUGH
    // returns only once the move is on disk.
    return ::MoveFileExW(source.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
  if (!moved) throw Error(::GetLastError(), L"Cannot move " + Quoted(source) + L" to " + Quoted(target));
}

// Whether `path` names the file open as `file` (same volume, same file id).
bool NameIsOpenFile(HANDLE file, const std::wstring& path) {
  // FILE_READ_ATTRIBUTES with all sharing can open alongside any holder.
  // FILE_FLAG_OPEN_REPARSE_POINT makes a link at path compare as itself, not as its target.
  const UniqueHandle named(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  // The volume serial plus the 64-bit file index identify a file. A failed open of path means no
  // match.
  return named && ::GetFileInformationByHandle(file, &a) && ::GetFileInformationByHandle(named.get(), &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

void RenameOpenFileOver(intptr_t native, const std::wstring& path, const std::wstring& target) {
  const auto file = reinterpret_cast<HANDLE>(native);
  // Windows renames the handle's file; Wine renames by the name it opened. A
  // name that no longer is the open file's is refused on both.
  if (!NameIsOpenFile(file, path))
    throw Error(ERROR_FILE_NOT_FOUND,
                L"Cannot move " + Quoted(path) + L" to " + Quoted(target) + L" (not the open file)");
  const size_t nameBytes = target.size() * sizeof(wchar_t);
  // The buffer has zeroed room beyond the name, and FileNameLength counts only the name's bytes. A
  // 10-character target gives FileNameLength 20.
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes + sizeof(wchar_t), 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(target.begin(), target.end(), info->FileName);
  // The rename is retried for up to 2000 ms while the target is in use.
  const bool moved = RetryWhileInUse([&] {
    return ::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
  });
  if (!moved) throw Error(::GetLastError(), L"Cannot move " + Quoted(path) + L" to " + Quoted(target));
  // The new name reaches the disk with the data.
  if (!::FlushFileBuffers(file))
    LogMessage(LastErrorText(), L"RenameOpenFileOver");
}

bool DeleteOpenFile(intptr_t native, const std::wstring& path) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  // The file is only marked here; it goes when its last handle closes. path serves only the log.
  if (::SetFileInformationByHandle(reinterpret_cast<HANDLE>(native), FileDispositionInfo, &info,
                                   sizeof(info)))
    return true;
  LogMessage(L"Cannot delete " + Quoted(path) + L": " + LastErrorText(),
             L"DeleteOpenFile");
  return false;
}

bool RemoveFile(const std::wstring& path) {
  if (::DeleteFileW(path.c_str())) return true;
  const DWORD error = ::GetLastError();
  // A missing file, or a missing folder on its path, counts as already gone. Any other failure
  // means the file may still be there.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::unique_ptr<MappedFile> MappedFile::Open(const std::wstring& path, uint64_t maxSize) {
  // Readers and deleters may share the file, but writers are kept out while the mapping is made.
  const UniqueHandle file = OpenForRead(path, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_FLAG_RANDOM_ACCESS);
  // The handle closes on return, while the mapping and the view keep the file's data reachable.
  return OfOpenFile(reinterpret_cast<intptr_t>(file.get()), path, maxSize);  // the view outlives the handle
}

std::unique_ptr<MappedFile> MappedFile::OfOpenFile(intptr_t native, const std::wstring& path,
                                                   uint64_t maxSize) {
  const auto file = reinterpret_cast<HANDLE>(native);
  // Capping at SIZE_MAX keeps the size_t cast below exact on 32-bit builds.
  const uint64_t size = SizeOf(file, path, std::min<uint64_t>(maxSize, SIZE_MAX));
  if (size == 0) return std::make_unique<EmptyMappedFile>();
  // Sizes 0, 0 map the file at its current length, and the view then covers all of it.
  UniqueHandle mapping(::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) throw Error(::GetLastError(), L"Cannot map " + Quoted(path));
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (!view) throw Error(::GetLastError(), L"Cannot map " + Quoted(path));
  return std::make_unique<Win32MappedFile>(std::move(mapping), view, static_cast<size_t>(size));
}

}  // namespace velm
