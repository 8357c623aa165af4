// database_bench [ROWS]: loading a generated threat database of ROWS rows
// (default 354,665) against the part of the work no loader can skip, decrypt
// + inflate of the same file, in the same run (medians of interleaved runs).
//  1. time: the in-memory load (decrypt, unpack, parse) / decrypt + inflate
//  2. heap peak of the load / the size of the table data it yields
//  3. the same two for the file-based load (LoadDataBase in a temp folder)
//  4. heap peak of the update's check (CheckDatabaseBytes) for that file and
//     for a hostile 260 KB file whose table data is 255 MiB of empty values
//     recorded as 2 GiB, each against its table data
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "client/database/Database.h"
#include "shared/FileCipher.h"
#include "shared/FileLayer.h"
#include "tools/velmdb/DatabaseWriter.h"

// Heap accounting: every C++ allocation carries its size in front of it.
namespace {

size_t liveBytes = 0, peakBytes = 0;
constexpr size_t kHeader = 16;

void* Allocate(size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  liveBytes += size;
  peakBytes = std::max(peakBytes, liveBytes);
  return block + kHeader;
}

void Release(void* p) {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  liveBytes -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace velm::bench {
namespace {

// Heap bytes above what was live when `f` started, at its highest.
size_t PeakOf(const std::function<void()>& f) {
  const size_t before = liveBytes;
  peakBytes = liveBytes;
  f();
  return peakBytes - before;
}

// The baseline: decrypt a copy of the file, inflate its one stored file.
std::vector<uint8_t> DecryptAndInflate(const std::vector<uint8_t>& file, size_t tableDataSize) {
  std::vector<uint8_t> plain(file);
  FileCipher(kDatabasePassPhrase).Decrypt(plain);
  const size_t header = 1 + 0 + 1 + plain[1] + 8;  // no folder; name; two sizes
  std::vector<uint8_t> out(tableDataSize);
  uLongf outSize = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &outSize, plain.data() + header, static_cast<uLong>(plain.size() - header)) !=
          Z_OK ||
      outSize != out.size()) {
    std::fprintf(stderr, "baseline inflate failed\n");
    std::exit(1);
  }
  return out;
}

void Row(const char* what, double value, const char* unit) {
  std::printf("  %-58s %10.2f %s\n", what, value, unit);
}

void SmallRow(const char* what, double value, const char* unit) {
  std::printf("  %-58s %10.5f %s\n", what, value, unit);
}

int Run(int32_t rows) {
  std::printf("threat database, %d rows\n", rows);
  dbwriter::DatabasePlan plan;
  plan.tableData = dbwriter::GenerateThreatTableData(rows, 1);
  const size_t tableDataSize = plan.tableData->size();
  const std::vector<uint8_t> file = dbwriter::BuildDatabase(plan, kDatabasePassPhrase);
  plan.tableData.reset();
  Row("file size", file.size() / 1048576.0, "MiB");
  Row("table data size", tableDataSize / 1048576.0, "MiB");

  constexpr int kRuns = 5;
  std::vector<double> load, baseline, check;
  for (int i = 0; i < kRuns; ++i) {
    check.push_back(Seconds([&] {
      if (CheckDatabaseBytes(file)) std::exit(1);
    }));
    load.push_back(Seconds([&] {
      TDataBase db;
      db.LoadFromFileBytes(file);
    }));
    baseline.push_back(Seconds([&] { DecryptAndInflate(file, tableDataSize); }));
  }
  const double loadTime = Median(load), baseTime = Median(baseline);
  Row("load in memory (median)", loadTime * 1e3, "ms");
  Row("decrypt + inflate alone (median)", baseTime * 1e3, "ms");

  const size_t loadPeak = PeakOf([&] {
    TDataBase db;
    db.LoadFromFileBytes(file);
  });
  const size_t basePeak = PeakOf([&] { DecryptAndInflate(file, tableDataSize); });
  size_t retained = 0;
  {
    TDataBase db;
    const size_t before = liveBytes;
    db.LoadFromFileBytes(file);
    retained = liveBytes - before;
  }
  Row("heap peak of the load", loadPeak / 1048576.0, "MiB");
  Row("heap peak of decrypt + inflate", basePeak / 1048576.0, "MiB");
  Row("heap held by the loaded tables", retained / 1048576.0, "MiB");

  // The file-based load, as the service's side runs it.
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / "velm-database-bench";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::wstring database = (folder / "database.db").wstring();
  ReplaceFileWith(database, file);
  std::vector<double> fileLoad;
  for (int i = 0; i < kRuns; ++i)
    fileLoad.push_back(Seconds([&] {
      TDataBase db(kDatabasePassPhrase, (folder / "").wstring());
      db.LoadDataBase(database);
    }));
  const size_t fileLoadPeak = PeakOf([&] {
    TDataBase db(kDatabasePassPhrase, (folder / "").wstring());
    db.LoadDataBase(database);
  });
  fs::remove_all(folder);
  Row("LoadDataBase through files (median)", Median(fileLoad) * 1e3, "ms");

  const size_t checkPeak = PeakOf([&] {
    if (CheckDatabaseBytes(file)) std::exit(1);
  });
  Row("heap peak of the check", checkPeak / 1024.0, "KiB");

  // A hostile small file: one column of empty values, 255 MiB of them.
  const uint64_t zeros = uint64_t{255} << 20;
  dbwriter::Bytes head;
  dbwriter::AppendInt32(head, 1);
  dbwriter::AppendName(head, "T");
  dbwriter::AppendInt32(head, 1);
  dbwriter::AppendInt32(head, 0);
  dbwriter::AppendName(head, "C");
  dbwriter::AppendInt32(head, static_cast<int32_t>(zeros / 4));
  const size_t hostileData = head.size() + zeros;
  dbwriter::Bytes container;
  dbwriter::AppendRecord(container, "", "threats.dat", INT32_MAX, dbwriter::DeflateZerosAfter(head, zeros));
  const std::vector<uint8_t> hostile = dbwriter::EncryptDatabase(std::move(container), kDatabasePassPhrase);
  Row("hostile file size", hostile.size() / 1024.0, "KiB");
  Row("hostile table data size", hostileData / 1048576.0, "MiB");
  const size_t hostileCheckPeak = PeakOf([&] {
    if (CheckDatabaseBytes(hostile)) std::exit(1);
  });
  const size_t hostileLoadPeak = PeakOf([&] {
    TDataBase db;
    db.LoadFromFileBytes(hostile);
  });
  Row("heap peak of the check, hostile file", hostileCheckPeak / 1024.0, "KiB");
  Row("heap peak of the in-memory load, hostile file", hostileLoadPeak / 1048576.0, "MiB");

  std::printf("ratios (goal):\n");
  Row("load time / decrypt + inflate time (<= 1.3)", loadTime / baseTime, "x");
  Row("load heap peak / table data (<= 2)", double(loadPeak) / double(tableDataSize), "x");
  Row("LoadDataBase time / decrypt + inflate time", Median(fileLoad) / baseTime, "x");
  Row("LoadDataBase heap peak / table data", double(fileLoadPeak) / double(tableDataSize), "x");
  Row("check time / decrypt + inflate time", Median(check) / baseTime, "x");
  SmallRow("check heap peak / table data (<= 0.01)", double(checkPeak) / double(tableDataSize), "x");
  SmallRow("check heap peak / table data, hostile file (<= 0.01)",
           double(hostileCheckPeak) / double(hostileData), "x");
  Row("in-memory load heap peak / table data, hostile file", double(hostileLoadPeak) / double(hostileData),
      "x");
  return 0;
}

}  // namespace
}  // namespace velm::bench

int main(int argc, char** argv) {
  const int32_t rows = argc > 1 ? std::atoi(argv[1]) : 354665;
  return velm::bench::Run(rows);
}
