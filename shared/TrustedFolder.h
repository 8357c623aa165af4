#pragma once
// A folder every user may write (the data folder), as code running as the
// system account uses it: opened once without following a link and held
// without delete sharing, so it cannot be renamed or swapped while held;
// refused when it is a link (reparse point), is not owned by the system, the
// administrators or this program's own account, or leads anywhere but the
// path asked for (TrustedFolderRules). Every file is opened without following
// a link and refused when it is one or leads elsewhere. New contents go into
// a fresh file (created new under a name of this writer's own) that is then
// renamed over the old name through its own handle; nothing is ever written
// into an existing file. Failures raise TFileError with a plain text.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/WinHandle.h"

namespace velm {

class TrustedFolder {
 public:
  // `folder` ends in a backslash. When it is missing and `create` is set it
  // is made (its parents as they come, the folder itself with an explicit
  // access list: the system and administrators full, users may list it,
  // add files and change the files in it, never the folder's own access).
  static TrustedFolder Open(const std::wstring& folder, bool create);

  const std::wstring& Path() const { return path_; }

  // The file's bytes (at most `maxSize`); nullopt when there is no such file.
  std::optional<std::vector<uint8_t>> Read(std::wstring_view name, uint64_t maxSize) const;
  // Puts `bytes` in place as `name`: a fresh file, flushed, renamed over the
  // old one in one step. On failure the old file is as it was.
  void Put(std::wstring_view name, std::span<const uint8_t> bytes) const;
  // Deletes the file; false when there was none.
  bool Remove(std::wstring_view name) const;
  // The names in the folder (files and folders), without "." and "..".
  std::vector<std::wstring> Names() const;
  // Deletes the folder when it is empty, through a new open judged as Open
  // judges (the folder is no longer held afterwards: only Path() stays of
  // use); 0, or the system's error (ERROR_DIR_NOT_EMPTY when something is
  // left, ERROR_ACCESS_DENIED when the new open was refused).
  uint32_t RemoveIfEmpty();

 private:
  TrustedFolder(UniqueHandle handle, std::wstring path) : handle_(std::move(handle)), path_(std::move(path)) {}
  UniqueHandle handle_;
  std::wstring path_;
};

}  // namespace velm
