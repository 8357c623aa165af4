#include "tests/database/AllocationProbe.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool probing = false;
thread_local size_t largest = 0;

void* Allocate(size_t size) {
  if (probing && size > largest) largest = size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace velm::test {

AllocationProbe::AllocationProbe() {
  largest = 0;
  probing = true;
}
AllocationProbe::~AllocationProbe() { probing = false; }
size_t AllocationProbe::Largest() const { return largest; }

}  // namespace velm::test
