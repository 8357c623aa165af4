/*
 * Checks ComputeChecksums, which reads only sampled ranges of a file, against the whole-file
 * reference in ChecksumReference.h. Both checksums sum byte values plus their offsets. The second
 * covers the even offsets of the first 8192 bytes and a run from the middle. The first covers
 * every 32nd offset below 1536. MemorySampledFile serves bytes from memory and records the ranges
 * read; CalcFileChecksums runs the same computation on real files.
 */
#include <gtest/gtest.h>

#include <functional>

#include "client/settings/BWListsRoutines.h"
#include "tests/settings/ChecksumReference.h"
#include "tests/settings/TestPlatform.h"

namespace velm {
namespace {

using test::MemorySampledFile;

TEST(Checksums, PartEdgeCases) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t first, second;
  };
  const Case cases[] = {
      {test::Bytes("abc"), 97, 297},       // 'a' + 0 in both; 'a' + 0 and 'c' + 2 in the second
      {{0x10, 0x20}, 0, 0x10 + 0x20 + 1},  // head stops at i = size - 2; middle takes b[1] + 1
      {{0xF0}, 0, 2 * 0xF0},               // one byte: both passes stop after it
  };
  for (const auto& c : cases) {
    MemorySampledFile file(c.bytes);
    int32_t first = -1, second = -1;
    ComputeChecksums(file, first, second);
    EXPECT_EQ(std::pair(first, second), std::pair(c.first, c.second)) << c.bytes.size() << " bytes";
    EXPECT_EQ(test::ReferenceChecksums(c.bytes.size(), [&](uint64_t k) { return c.bytes[k]; }),
              std::pair(c.first, c.second));
  }
}

TEST(Checksums, SameValuesAsTheWholeFileAlgorithmForEverySize) {
  // The sizes sit on and around the reference's limits: the 32-byte step, 1536 and 8192 in the
  // head, and sizes where the middle run of offsets from size / 2 meets the end of the file.
  for (size_t size : {3,     4,     5,     6,     7,     31,    32,    33,    34,     1535,   1536,
                      1537,  1538,  1539,  8190,  8191,  8192,  8193,  8194,  16383,  16384,  40955,
                      40956, 40957, 65526, 65527, 65528, 65529, 65530, 65537, 100000, 100001, 1 << 20}) {
    // Each size seeds its own random bytes, so a failure repeats with the same data.
    const std::vector<uint8_t> bytes = test::RandomBytes(size, static_cast<uint32_t>(size));
    MemorySampledFile file(bytes);
    int32_t first = 0, second = 0;
    ComputeChecksums(file, first, second);
    EXPECT_EQ(std::pair(first, second), test::ReferenceChecksums(size, [&](uint64_t k) { return bytes[k]; }))
        << size << " bytes";
  }
}

TEST(Checksums, ReadOnlyTheSampledRanges) {
  uint64_t counted = 0;
  MemorySampledFile file(test::RandomBytes(100000, 7), &counted);
  int32_t first = 0, second = 0;
  ComputeChecksums(file, first, second);
  // Head: offsets 0-8190; middle: 50000-82762.
  EXPECT_EQ(file.ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 8191}, {50000, 32763}}));
  EXPECT_EQ(counted, 8191u + 32763u);
}

TEST(Checksums, EmptyFileFailsAfterZeroingTheValues) {
  MemorySampledFile file({});
  int32_t first = 5, second = 6;
  // An empty file throws TFileError, but the outputs are set to 0 before that.
  EXPECT_THROW(ComputeChecksums(file, first, second), TFileError);
  EXPECT_EQ(std::pair(first, second), std::pair(0, 0));
}

TEST(Checksums, RealFilesThroughTheSystemLayer) {
  test::TempFolder folder;
  const std::wstring abc = folder.Path(L"abc.bin"), empty = folder.Path(L"empty.bin");
  test::WriteAllBytes(abc, test::Bytes("abc"));
  test::WriteAllBytes(empty, {});
  int32_t first = 11, second = 22;
  // On a real file CalcFileChecksums returns true with the same values as the in-memory case for
  // "abc".
  EXPECT_TRUE(CalcFileChecksums(abc, first, second));
  EXPECT_EQ(std::pair(first, second), std::pair(97, 297));

  first = 11, second = 22;
  // A file that cannot be opened returns false without throwing and leaves the outputs as they
  // were.
  EXPECT_FALSE(CalcFileChecksums(folder.Path(L"missing.bin"), first, second));
  EXPECT_EQ(std::pair(first, second), std::pair(11, 22));  // untouched

  try {
    CalcFileChecksums(empty, first, second);
    ADD_FAILURE() << "an empty file has no checksums";
  } catch (const TFileError& e) {
    // The error for an empty file carries the file's path in its text.
    EXPECT_NE(e.Text().find(empty), std::wstring::npos);
  }
}

}  // namespace
}  // namespace velm
