#pragma once
// What the settings store and the checksums need from the system, as small
// interfaces. Windows supplies Win32 (SettingsPlatformWin32.cpp); native
// builds a POSIX stand-in (SettingsPlatformPosix.cpp) for tests and tools.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/settings/DateTimeText.h"
#include "shared/FileError.h"
#include "shared/TextCodec.h"

namespace velm {

// A settings file beyond this is not settings: real ones are a few KB (a
// list of ten thousand programs stays below it). Reading it raises instead
// of taking a 32-bit client's memory.
inline constexpr uint64_t kMaxSettingsFileSize = 4ull << 20;

// A file opened for reads at given offsets (the checksums' sampled ranges).
class SampledFile {
 public:
  virtual ~SampledFile() = default;
  virtual uint64_t Size() const = 0;
  // Fills `out` from `offset`; raises TFileError when the bytes cannot be read.
  virtual void ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

class SettingsFiles {
 public:
  virtual ~SettingsFiles() = default;
  virtual bool Exists(const std::wstring& path) = 0;
  // Creates the missing folders (a failure there shows when the file cannot
  // be created) and the file, empty. Raises TFileError.
  virtual void CreateEmpty(const std::wstring& path) = 0;
  // The whole file. Raises TFileError (missing, locked beyond a short wait,
  // larger than kMaxSettingsFileSize).
  virtual std::vector<uint8_t> ReadAll(const std::wstring& path) = 0;
  // Writes a temporary file beside `path`, flushes it and moves it over
  // `path` in one step, retrying for a short time while `path` is in use.
  // Raises TFileError; the old file then stays as it was.
  virtual void Replace(const std::wstring& path, std::span<const uint8_t> bytes) = 0;
  // Replace, asking `unchanged` once the new bytes are ready to move and
  // right before they do: when it answers false nothing moves (the temporary
  // file goes) and the result is false. The system's files write and flush
  // first, so another writer's change can slip in only between the question
  // and the move. This default asks before writing at all.
  virtual bool ReplaceIfUnchanged(const std::wstring& path, std::span<const uint8_t> bytes,
                                  const std::function<bool()>& unchanged) {
    if (!unchanged()) return false;
    Replace(path, bytes);
    return true;
  }
  // Opens for reading, sharing read and write with others; nullptr when the
  // file cannot be opened.
  virtual std::unique_ptr<SampledFile> OpenSampled(const std::wstring& path) = 0;
};

class RegionalSettings {
 public:
  virtual ~RegionalSettings() = default;
  virtual DateTimeFormats Formats() const = 0;
  virtual double Now() const = 0;  // local date and time as an OLE date
};

using LogFunction = void (*)(std::wstring_view text, std::wstring_view where);

struct SettingsPlatform {
  SettingsFiles& files;
  const AnsiCodec& ansi;
  const RegionalSettings& regional;
  LogFunction log;
};

// The running system's: Win32 on Windows, POSIX natively.
const SettingsPlatform& SystemSettingsPlatform();

}  // namespace velm
