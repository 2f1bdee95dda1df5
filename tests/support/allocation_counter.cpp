#include "tests/support/allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace veltrane::test {
namespace {

// Per-thread totals; counting is always on and costs a few increments.
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_frees = 0;
thread_local std::size_t t_bytes = 0;
thread_local AllocationCounter* t_active = nullptr;

void* allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  void* memory = nullptr;
  if (alignment > alignof(std::max_align_t)) {
    std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    memory = std::aligned_alloc(alignment, rounded);
  } else {
    memory = std::malloc(size);
  }
  if (memory == nullptr) throw std::bad_alloc();
  ++t_allocations;
  t_bytes += size;
  return memory;
}

void release(void* memory) noexcept {
  if (memory == nullptr) return;
  ++t_frees;
  std::free(memory);
}

}  // namespace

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

using veltrane::test::allocate;
using veltrane::test::release;

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
