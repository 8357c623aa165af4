#pragma once
// The one file layer of all deliverables: whole-file reads with a size cap,
// writes that replace a file in one step, copies that never leave half a
// file, and read-only mappings. Win32 on Windows, POSIX natively (tests and
// tools). Every failure raises TFileError naming the file and the operation.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shared/FileError.h"

namespace velm {

// A file in use by another program (the protection service reads what the
// client writes) is retried this long before an operation gives up.
inline constexpr uint32_t kFileInUseRetryMs = 2000;

bool FileExists(const std::wstring& path);     // a file, not a folder
bool IsRegularFile(const std::wstring& path);  // not a folder, device, pipe or FIFO

// What lies at `path`, following links. A path that cannot be examined counts
// as missing, like one that does not exist.
enum class PathKind { Missing, Folder, File, ReadOnlyFile, Other };
PathKind KindOfPath(const std::wstring& path);

// Creates `folder` and its missing parents; true when it exists afterwards.
bool CreateFolders(const std::wstring& folder);

// The whole file. Refuses anything that is not a regular file and anything
// larger than `maxSize` before reading a byte of it.
std::vector<uint8_t> ReadWholeFile(const std::wstring& path, uint64_t maxSize);

// A name beside `path` that no other writer (thread or process) uses:
// `path` + "." + process id + "." + a per-process counter + ".tmp".
std::wstring UniqueTempPathBeside(const std::wstring& path);

// Creates a new file `path` + "." + process id + "." + a per-process counter
// (created new: a file, folder or link that already has the name is never
// opened, the next number is taken), writes `bytes` through to the disk and
// closes it; returns its path. On failure no file of it is left.
std::wstring CreateUniqueFileBeside(const std::wstring& path, std::span<const uint8_t> bytes);

// Writes `bytes` to a temp file of this writer's own beside `path`, flushes
// it and moves it over `path` in one step. On failure `path` is as it was and
// the temp file is gone.
void ReplaceFileWith(const std::wstring& path, std::span<const uint8_t> bytes);

// Copies `source` to a temp file beside `target`, flushes it and moves it
// over `target` in one step; `target` is the old file or the whole copy at
// every instant.
void CopyFileOver(const std::wstring& source, const std::wstring& target);

// Moves `source` over `target` in one step (replacing it, written through).
void MoveFileOver(const std::wstring& source, const std::wstring& target);

// Deletes a file; true when it is gone afterwards (also when it never was).
bool RemoveFile(const std::wstring& path);

// Moves a file the caller holds open over `target` (replacing it, written
// through): the file moved is the one open, never another that took its name
// meanwhile. `native` is a Win32 HANDLE opened with DELETE access (renamed
// through the handle) or a POSIX descriptor; `path` is its current name. A
// `target` in use is retried as MoveFileOver does.
void RenameOpenFileOver(intptr_t native, const std::wstring& path, const std::wstring& target);

// Deletes a file the caller holds open (a Win32 HANDLE with DELETE access, or
// a POSIX descriptor named `path`); on Win32 it goes when the handle closes.
// False when it could not be marked.
bool DeleteOpenFile(intptr_t native, const std::wstring& path);

// A read-only view of a whole file; the file may be read by others meanwhile.
class MappedFile {
 public:
  // Raises TFileError when the file cannot be opened or mapped, is not a
  // regular file, or is larger than `maxSize`. An empty file maps to no bytes.
  static std::unique_ptr<MappedFile> Open(const std::wstring& path, uint64_t maxSize);
  // The same for a file the caller holds open for reading: `native` is its
  // Win32 HANDLE or POSIX descriptor, which stays the caller's; `path` names it
  // in errors. So a file nobody else may write can be read without a second open.
  static std::unique_ptr<MappedFile> OfOpenFile(intptr_t native, const std::wstring& path, uint64_t maxSize);
  virtual ~MappedFile() = default;
  virtual std::span<const uint8_t> Bytes() const = 0;
};

}  // namespace velm
