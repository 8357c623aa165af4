#pragma once
// The allow list ("Trusted") and the deny list ("NotTrusted"): executables
// with two checksums each, kept in the settings store for the protection
// service, which compares the checksums; nothing in the client does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/settings/CryptedConfig.h"
#include "client/settings/SettingsPlatform.h"

namespace velm {

inline constexpr std::wstring_view kTrustedSection = L"Trusted";
inline constexpr std::wstring_view kNotTrustedSection = L"NotTrusted";
inline constexpr std::wstring_view kKeyCount = L"Count";
// A "Count" beyond this is damage, not a list: loading stops there.
inline constexpr int32_t kMaxLoadedListEntries = 100000;

class TChecksums {
 public:
  TChecksums() = default;
  TChecksums(int32_t firstChecksum, int32_t secondChecksum)
      : FirstChecksum(firstChecksum), SecondChecksum(secondChecksum) {}
  bool operator==(const TChecksums&) const = default;

  int32_t FirstChecksum = 0;   // stored as "FC%d"
  int32_t SecondChecksum = 0;  // stored as "SC%d"
};

// An entry's position in the list is its index in storage.
struct BWListEntry {
  std::wstring Path;
  TChecksums Checksums;
  bool operator==(const BWListEntry&) const = default;
};
using BWList = std::vector<BWListEntry>;

// Key names of entry `index`: "F%d", "FC%d", "SC%d".
std::wstring ListKey(std::wstring_view prefix, size_t index);
// The same, built in a buffer the caller reuses.
std::wstring_view ListKey(std::wstring& buffer, std::wstring_view prefix, size_t index);

// The sums over the sampled bytes: every 32nd byte of the first 1536 bytes
// (first), every second byte of the first 8192 bytes and of 32764 bytes from
// the middle (second), each byte plus its offset, 32-bit with wrap-around.
// Reads only those ranges. Sets both to 0, then raises TFileError for an
// empty file or one whose sampled bytes cannot be read.
void ComputeChecksums(SampledFile& file, int32_t& firstChecksum, int32_t& secondChecksum);

// Opens the file (sharing read and write) and computes the pair. Returns false
// and leaves both values untouched when the file cannot be opened.
bool CalcFileChecksums(const std::wstring& fileName, int32_t& firstChecksum, int32_t& secondChecksum);
bool CalcFileChecksums(SettingsFiles& files, const std::wstring& fileName, int32_t& firstChecksum,
                       int32_t& secondChecksum);

// Reloads the store, then appends the stored entries to the list. An entry
// is one whose path exists and is not blank: a "Count" beyond the entries
// and blank paths add nothing.
void LoadBWList(std::wstring_view section, BWList& list, TCryptedConfig& store);
// Appends the entries of the store's copy as it is, without reloading.
void ReadBWList(std::wstring_view section, BWList& list, const TCryptedConfig& store);
// Writes every entry but blank ones (the section is not erased first) and the file once.
void SaveBWList(std::wstring_view section, const BWList& list, TCryptedConfig& store);
// The same in the store's copy only, for a caller that writes the file itself
// (TCryptedConfig::Update).
void SetBWList(std::wstring_view section, const BWList& list, TCryptedConfig& store);
// The entry for a file: the path trimmed, A-Z lowered, with its checksums
// (0 and 0 when it cannot be opened); nothing for a blank name or an empty
// or unreadable file (logged).
std::optional<BWListEntry> MakeBWListEntry(std::wstring_view fileName, const SettingsPlatform& platform);
// Appends the file (trimmed, A-Z lowered) with its checksums and saves the
// list; a blank name adds and saves nothing, an empty file is not added.
void AddFileToBWList(std::wstring_view fileName, BWList& list, std::wstring_view section,
                     TCryptedConfig& store);

}  // namespace velm
