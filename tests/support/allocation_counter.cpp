/*
 * Measures heap use as the difference between running totals saved at construction and the totals
 * at the time of the call, so a counter can be read repeatedly while it lives.
 */
#include "tests/support/allocation_counter.hpp"

#include "tests/support/interposition.hpp"

namespace veltrane::test {
namespace {

thread_local AllocationCounter* t_active = nullptr;

}  // namespace

AllocationCounter::AllocationCounter() noexcept
    : allocations_at_start_(detail::heap_totals().allocations),
      frees_at_start_(detail::heap_totals().frees),
      bytes_at_start_(detail::heap_totals().bytes),
      previous_(t_active) {
  t_active = this;
}

// Counters on one thread must end in reverse order of creation, or t_active would be left pointing
// at a destroyed one.
AllocationCounter::~AllocationCounter() { t_active = previous_; }

std::size_t AllocationCounter::allocations() const noexcept {
  return detail::heap_totals().allocations - allocations_at_start_;
}
std::size_t AllocationCounter::frees() const noexcept {
  return detail::heap_totals().frees - frees_at_start_;
}
std::size_t AllocationCounter::bytes_allocated() const noexcept {
  return detail::heap_totals().bytes - bytes_at_start_;
}

}  // namespace veltrane::test
