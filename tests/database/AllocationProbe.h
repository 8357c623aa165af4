#pragma once
// Measures the largest single allocation made by the calling thread while a
// probe is alive, so a test can show that a huge count in a small file is
// refused before anything is allocated for it, and the peak of the bytes
// alive above those alive when the probe started.
#include <cstddef>

namespace velm::test {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;
  size_t Largest() const;
  size_t Peak() const;
};

}  // namespace velm::test
