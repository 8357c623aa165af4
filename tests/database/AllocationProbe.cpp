/*
 * Replaces the global new and delete so each block carries its requested size in a 16-byte header,
 * and a process-wide atomic counts the bytes alive. Thread-local state lets an AllocationProbe
 * record, for its own thread while it lives, the largest single request and the highest live count
 * reached.
 */
#include "tests/database/AllocationProbe.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool probing = false;
thread_local size_t largest = 0;
// Every block carries its size in front of it, so the bytes alive are known.
constexpr size_t kHeader = 16;
std::atomic<size_t> liveBytes{0};
thread_local size_t startBytes = 0, peakBytes = 0;

void* Allocate(size_t size) {
  if (probing && size > largest) largest = size;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<size_t*>(block) = size;
  // live is the process-wide total, so the peak includes other threads' blocks alive at that
  // moment.
  const size_t live = liveBytes += size;
  if (probing) peakBytes = std::max(peakBytes, live);
  return block + kHeader;
}

void Release(void* p) {
  if (!p) return;
  // The size is read back from the header, so each block must come from Allocate.
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  liveBytes -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace velm::test {

AllocationProbe::AllocationProbe() {
  largest = 0;
  // Peak counts from the live bytes at construction: 1000 live at start and a high of 1500 give
  // 500.
  startBytes = peakBytes = liveBytes;
  probing = true;
}
AllocationProbe::~AllocationProbe() { probing = false; }
size_t AllocationProbe::Largest() const { return largest; }
size_t AllocationProbe::Peak() const { return peakBytes - startBytes; }

}  // namespace velm::test
