#pragma once
// The local files of one update run in the data folder. Each download goes
// into a fresh file of the run's own (a fixed prefix, the process id and a
// counter; created new, never an existing file), whatever the list entry
// says: the entry is only part of the file's URL. The file stays open without
// write or delete sharing until it has been renamed over database.db through
// the same handle, so nobody can change or swap it in between and what was
// checked through MapLast is what ends up in place.
// Every file the run created is removed unless it was moved into place; what
// a run ended by the process's end left is removed by the next run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/DataFolderFiles.h"
#include "shared/FileLayer.h"
#include "shared/WinHandle.h"

namespace velm {

class UpdateFiles {
 public:
  // Download files are named kPrefix + process id + "-" + counter + kSuffix.
  static constexpr std::wstring_view kPrefix = L"~velm-update-";
  static constexpr std::wstring_view kSuffix = L".part";

  explicit UpdateFiles(std::wstring dataFolder) : folder_(std::move(dataFolder)) {}
  ~UpdateFiles() { RemoveAll(); }
  UpdateFiles(const UpdateFiles&) = delete;
  UpdateFiles& operator=(const UpdateFiles&) = delete;

  // Creates a fresh file of the run's own for the download of `entry` (kept
  // with it, never used as a name); nullopt on success, else why not.
  std::optional<std::wstring> Create(const std::wstring& entry);
  // Appends to the file of the last Create.
  bool Write(std::span<const uint8_t> bytes);
  // Writes the file of the last Create through to the disk.
  bool Flush();
  // A read-only view of the file of the last Create, through its own handle
  // (no second open); raises TFileError, also past `maxSize` bytes.
  std::unique_ptr<MappedFile> MapLast(uint64_t maxSize) const;
  // Downloads created so far, in Create order.
  std::size_t Count() const noexcept { return files_.size(); }
  // Renames download `index` over database.db through its own handle (a short
  // retry while another program has database.db open); nullopt on success.
  std::optional<std::wstring> PutInPlace(std::size_t index);
  // Deletes every file of the run not moved into place.
  void RemoveAll();

  std::wstring DatabasePath() const { return folder_ + std::wstring(kDatabaseFile); }

  // True for a name this class gives its files (any process, any run).
  static bool IsDownloadName(std::wstring_view name);
  // Deletes the download files in `dataFolder` that no run holds open any
  // more (left by a run whose process ended); files still open are skipped.
  static void RemoveLeftovers(const std::wstring& dataFolder);

 private:
  struct File {
    std::wstring entry, path;
    UniqueHandle handle;
  };
  std::wstring folder_;
  std::vector<File> files_;
};

}  // namespace velm
