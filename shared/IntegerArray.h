#pragma once
// TIntegerArray: the growable list of process ids; insertion order, duplicates kept.
#include <cstdint>
#include <vector>

namespace velm {

class TIntegerArray {
 public:
  void Add(int32_t value) { items_.push_back(value); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t Items(int32_t index) const { return items_.at(static_cast<size_t>(index)); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<int32_t> items_;
};

}  // namespace velm
