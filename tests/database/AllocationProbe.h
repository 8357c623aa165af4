#pragma once
// Measures the largest single allocation made by the calling thread while a
// probe is alive, so a test can show that a huge count in a small file is
// refused before anything is allocated for it.
#include <cstddef>

namespace velm::test {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;
  size_t Largest() const;
};

}  // namespace velm::test
