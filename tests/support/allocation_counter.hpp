// Counts heap allocations and frees made by the current thread while an
// AllocationCounter is alive, through replaced global operator new/delete.
// Used to show that audio-thread paths allocate and free nothing:
//   AllocationCounter counter;
//   render(...);
//   EXPECT_EQ(counter.allocations(), 0u);
#pragma once

#include <cstddef>

namespace veltrane::test {

class AllocationCounter {
 public:
  AllocationCounter() noexcept;
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  std::size_t allocations() const noexcept;
  std::size_t frees() const noexcept;
  std::size_t bytes_allocated() const noexcept;
  // Neither an allocation nor a free happened.
  bool untouched() const noexcept { return allocations() == 0 && frees() == 0; }

 private:
  std::size_t allocations_at_start_;
  std::size_t frees_at_start_;
  std::size_t bytes_at_start_;
  AllocationCounter* previous_;
};

}  // namespace veltrane::test
