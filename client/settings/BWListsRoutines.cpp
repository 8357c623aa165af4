#include "client/settings/BWListsRoutines.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "client/settings/IntegerText.h"
#include "shared/AsciiCase.h"

namespace velm {
namespace {

constexpr uint64_t kHeadBytes = 8192;
constexpr uint64_t kFirstChecksumBytes = 1536;
constexpr uint64_t kMiddleBytes = 32764;

// Exactly `length` bytes from `offset`, in a buffer that is not zeroed first.
std::unique_ptr<uint8_t[]> ReadRange(SampledFile& file, uint64_t offset, uint64_t length) {
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
  file.ReadAt(offset, {bytes.get(), static_cast<size_t>(length)});
  return bytes;
}

// Sum of `count` bytes taken every second byte from `p`: four samples per
// 64-bit word, in 16-bit lanes that cannot overflow within 256 words.
uint64_t SumEverySecondByte(const uint8_t* p, size_t count) {
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  uint64_t total = 0;
  const size_t words = count ? (count - 1) / 4 : 0;  // never read past the last sample
  for (size_t w = 0; w < words;) {
    uint64_t lanes = 0;
    for (const size_t batchEnd = std::min(words, w + 256); w < batchEnd; ++w) {
      uint64_t word;
      std::memcpy(&word, p + 8 * w, sizeof word);
      lanes += std::endian::native == std::endian::little ? word & kLowBytes : (word >> 8) & kLowBytes;
    }
    total += (lanes & 0xFFFF) + (lanes >> 16 & 0xFFFF) + (lanes >> 32 & 0xFFFF) + (lanes >> 48);
  }
  for (size_t k = words * 4; k < count; ++k) total += p[2 * k];
  return total;
}

// Sum of (b[offset] + offset) over offsets from, from + 2, ..., to; `p` holds b[from].
uint32_t SampleSum(const uint8_t* p, uint64_t from, uint64_t to) {
  const uint64_t n = (to - from) / 2 + 1;
  return static_cast<uint32_t>(SumEverySecondByte(p, static_cast<size_t>(n)) + n * from + n * (n - 1));
}

}  // namespace

std::wstring_view ListKey(std::wstring& buffer, std::wstring_view prefix, size_t index) {
  buffer.assign(prefix).append(IntegerChars(static_cast<int64_t>(index)).View());
  return buffer;
}

std::wstring ListKey(std::wstring_view prefix, size_t index) {
  std::wstring key;
  ListKey(key, prefix, index);
  return key;
}

void ComputeChecksums(SampledFile& file, int32_t& firstChecksum, int32_t& secondChecksum) {
  firstChecksum = 0;
  secondChecksum = 0;
  const uint64_t size = file.Size();
  if (size == 0) throw TFileError(kErrorFileInvalid, L"the file is empty");

  // Both passes step over even distances and stop after the first offset at
  // or beyond size - 2 (a signed value: -1 for a one-byte file). Their last
  // offsets are worked out first, so only visited bytes are read and the
  // loops run without a test per byte.
  const int64_t last = static_cast<int64_t>(size) - 2;
  const auto firstAtOrBeyondLast = [&](uint64_t from) {
    if (static_cast<int64_t>(from) >= last) return from;
    return from + ((static_cast<uint64_t>(last) - from + 1) & ~uint64_t{1});
  };
  const uint64_t headEnd = std::min(firstAtOrBeyondLast(0), kHeadBytes - 2);
  const uint64_t half = size / 2;
  const uint64_t middleEnd = std::min(firstAtOrBeyondLast(half), half + kMiddleBytes - 2);
  uint32_t first = 0, second = 0;

  const auto head = ReadRange(file, 0, headEnd + 1);
  second += SampleSum(head.get(), 0, headEnd);
  for (uint64_t i = 0; i <= headEnd && i < kFirstChecksumBytes && static_cast<int64_t>(i) < last; i += 32)
    first += head[i] + static_cast<uint32_t>(i);

  const auto middle = ReadRange(file, half, middleEnd - half + 1);
  second += SampleSum(middle.get(), half, middleEnd);

  firstChecksum = static_cast<int32_t>(first);
  secondChecksum = static_cast<int32_t>(second);
}

bool CalcFileChecksums(SettingsFiles& files, const std::wstring& fileName, int32_t& firstChecksum,
                       int32_t& secondChecksum) {
  const std::unique_ptr<SampledFile> file = files.OpenSampled(fileName);
  if (!file) return false;
  try {
    ComputeChecksums(*file, firstChecksum, secondChecksum);
  } catch (const TFileError& e) {
    throw TFileError(e.Code(), L"Cannot checksum \"" + fileName + L"\": " + e.Text());
  }
  return true;
}

void LoadBWList(std::wstring_view section, BWList& list, TCryptedConfig& store) {
  store.Reload();  // another process may have changed the file
  ReadBWList(section, list, store);
}

void ReadBWList(std::wstring_view section, BWList& list, const TCryptedConfig& store) {
  int32_t count = store.ReadInteger(section, kKeyCount, 0);
  // An entry is at least its "F%d" line: a "Count" beyond the section's
  // lines names entries that do not exist.
  const IniSection* lines = store.Contents().FindSection(section);
  const size_t present = lines ? lines->lines.size() : 0;
  if (count > kMaxLoadedListEntries) {
    store.Platform().log(L"\"Count\" of [" + std::wstring(section) + L"] is " + FormatInteger(count) +
                             L"; loading the first " + FormatInteger(kMaxLoadedListEntries),
                         L"BWListsRoutines.LoadBWList");
    count = kMaxLoadedListEntries;
  }
  if (count > 0 && static_cast<size_t>(count) > present) count = static_cast<int32_t>(present);
  std::wstring key;
  for (int32_t i = 0; i < count; ++i) {
    const auto n = static_cast<size_t>(i);
    // A missing or blank path names no program: it is not an entry.
    const std::wstring* path = store.Contents().Find(section, ListKey(key, L"F", n));
    if (!path || TrimBlanks(*path).empty()) continue;
    const int32_t second = store.ReadInteger(section, ListKey(key, L"SC", n), 0);
    const int32_t first = store.ReadInteger(section, ListKey(key, L"FC", n), 0);
    list.push_back({*path, TChecksums(first, second)});
  }
}

void SaveBWList(std::wstring_view section, const BWList& list, TCryptedConfig& store) {
  // The whole list goes into the copy first; the file is written once.
  SetBWList(section, list, store);
  store.UpdateFile();
}

void SetBWList(std::wstring_view section, const BWList& list, TCryptedConfig& store) {
  // A blank path names no program: it is never written.
  BWList kept;
  const bool anyBlank =
      std::any_of(list.begin(), list.end(), [](const BWListEntry& e) { return TrimBlanks(e.Path).empty(); });
  if (anyBlank) {
    for (const BWListEntry& e : list)
      if (!TrimBlanks(e.Path).empty()) kept.push_back(e);
  }
  const BWList& entries = anyBlank ? kept : list;
  if (store.Contents().FindSection(section) == nullptr) {
    // A section made anew (as after erasing it): its lines in one go.
    if (entries.empty()) return;
    std::vector<IniLine> lines;
    lines.reserve(1 + 3 * entries.size());
    const auto add = [&lines](std::wstring key, std::wstring_view value) {
      lines.push_back({std::move(key), std::wstring(value), true});
    };
    add(std::wstring(kKeyCount), IntegerChars(static_cast<int64_t>(entries.size())).View());
    for (size_t i = 0; i < entries.size(); ++i) {
      add(ListKey(L"F", i), entries[i].Path);
      add(ListKey(L"FC", i), IntegerChars(entries[i].Checksums.FirstChecksum).View());
      add(ListKey(L"SC", i), IntegerChars(entries[i].Checksums.SecondChecksum).View());
    }
    store.AppendSection(section, std::move(lines));
    return;
  }
  if (!entries.empty()) store.SetInteger(section, kKeyCount, static_cast<int32_t>(entries.size()));
  std::wstring key;
  for (size_t i = 0; i < entries.size(); ++i) {
    store.SetString(section, ListKey(key, L"F", i), entries[i].Path);
    store.SetInteger(section, ListKey(key, L"FC", i), entries[i].Checksums.FirstChecksum);
    store.SetInteger(section, ListKey(key, L"SC", i), entries[i].Checksums.SecondChecksum);
  }
}

std::optional<BWListEntry> MakeBWListEntry(std::wstring_view fileName, const SettingsPlatform& platform) {
  const std::wstring path(TrimBlanks(fileName));
  if (path.empty()) return std::nullopt;
  TChecksums checksums;
  try {
    CalcFileChecksums(platform.files, path, checksums.FirstChecksum, checksums.SecondChecksum);
  } catch (const TFileError& e) {
    // An empty or unreadable file is left out.
    platform.log(e.Text(), L"BWListsRoutines.AddFileToBWList");
    return std::nullopt;
  }
  return BWListEntry{AsciiLower(path), checksums};
}

void AddFileToBWList(std::wstring_view fileName, BWList& list, std::wstring_view section,
                     TCryptedConfig& store) {
  if (TrimBlanks(fileName).empty()) return;
  if (auto entry = MakeBWListEntry(fileName, store.Platform())) list.push_back(std::move(*entry));
  SaveBWList(section, list, store);
}

}  // namespace velm
