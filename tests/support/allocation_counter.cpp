#include "tests/support/allocation_counter.hpp"

#include "tests/support/interposition.hpp"

namespace veltrane::test {
namespace {

// Per-thread totals; counting is always on and costs a few increments.
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_frees = 0;
thread_local std::size_t t_bytes = 0;
thread_local AllocationCounter* t_active = nullptr;

}  // namespace

namespace detail {

void count_allocation(std::size_t bytes) noexcept {
  ++t_allocations;
  t_bytes += bytes;
}

void count_free() noexcept { ++t_frees; }

}  // namespace detail

AllocationCounter::AllocationCounter() noexcept
    : allocations_at_start_(t_allocations),
      frees_at_start_(t_frees),
      bytes_at_start_(t_bytes),
      previous_(t_active) {
  t_active = this;
}

AllocationCounter::~AllocationCounter() { t_active = previous_; }

std::size_t AllocationCounter::allocations() const noexcept {
  return t_allocations - allocations_at_start_;
}
std::size_t AllocationCounter::frees() const noexcept { return t_frees - frees_at_start_; }
std::size_t AllocationCounter::bytes_allocated() const noexcept {
  return t_bytes - bytes_at_start_;
}

}  // namespace veltrane::test
