#pragma once
// The local files of one update run in the data folder: each download is
// written to its own file, which stays open without write sharing until it has
// been moved over database.db, so nobody can change it in between and what is
// checked through MapLast is what ends up in place.
// Every file the run created is removed unless it was moved into place.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shared/FileLayer.h"
#include "shared/WinHandle.h"

namespace velm {

class UpdateFiles {
 public:
  explicit UpdateFiles(std::wstring dataFolder) : folder_(std::move(dataFolder)) {}
  ~UpdateFiles() { RemoveAll(); }
  UpdateFiles(const UpdateFiles&) = delete;
  UpdateFiles& operator=(const UpdateFiles&) = delete;

  // Creates (or empties) data folder + entry; nullopt on success, else why not.
  std::optional<std::wstring> Create(const std::wstring& entry);
  // Appends to the file of the last Create.
  bool Write(std::span<const uint8_t> bytes);
  // Writes the file of the last Create through to the disk.
  bool Flush();
  // A read-only view of the file of the last Create, through its own handle
  // (no second open); raises TFileError, also past `maxSize` bytes.
  std::unique_ptr<MappedFile> MapLast(uint64_t maxSize) const;
  // Moves the file of `entry` over database.db in one step (MoveFileOver: a
  // short retry while another program has database.db open); nullopt on success.
  std::optional<std::wstring> PutInPlace(const std::wstring& entry);
  // Closes and deletes every file of the run not moved into place.
  void RemoveAll();

  std::wstring DatabasePath() const { return folder_ + L"database.db"; }

 private:
  struct File {
    std::wstring entry, path;
    UniqueHandle handle;
  };
  std::wstring folder_;
  std::vector<File> files_;
};

}  // namespace velm
