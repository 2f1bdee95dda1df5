// Bounded single-producer single-consumer ring of trivially copyable values
// (commands, records, raw owning pointers). Each end is guarded by a try-lock,
// so several threads may share an end: one call runs, the others return at
// once. Nothing here waits, allocates or frees after construction, so either
// end may run on the audio thread. A ring of owning pointers does not own
// what it holds; its owner frees the pointers left in it.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

namespace veltrane::sync {

// The next power of two not below max(requested, 2).
constexpr std::uint64_t spsc_ring_capacity(std::uint64_t requested) noexcept {
  return std::bit_ceil(std::max<std::uint64_t>(requested, 2));
}

template <class T>
class SpscRing {
  static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>,
                "ring elements are copied bit for bit and start as their default value");

 public:
  // Control side only: allocates every slot.
  explicit SpscRing(std::uint64_t requested)
      : capacity_(spsc_ring_capacity(requested)),
        mask_(capacity_ - 1),
        slots_(std::make_unique<T[]>(capacity_)) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::uint64_t capacity() const noexcept { return capacity_; }
  // Elements in the ring as seen by the caller; exact only at a quiet end.
  std::uint64_t size() const noexcept {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
  }
  std::size_t bytes() const noexcept { return sizeof(*this) + capacity_ * sizeof(T); }

  // Producer end. All or nothing; false when busy or short of room, and the
  // caller keeps its items. An empty list succeeds without touching the end.
  bool push_all(std::span<const T> items) noexcept {
    if (items.empty()) return true;
    if (producer_busy_.exchange(true, std::memory_order_acquire)) return false;
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    const bool room = free_places(write) >= items.size();
    if (room) copy_in(write, items);
    producer_busy_.store(false, std::memory_order_release);
    return room;
  }

  // Producer end: as many leading items as fit; 0 when busy.
  std::size_t push_some(std::span<const T> items) noexcept {
    if (producer_busy_.exchange(true, std::memory_order_acquire)) return 0;
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(free_places(write), items.size()));
    copy_in(write, items.first(n));
    producer_busy_.store(false, std::memory_order_release);
    return n;
  }

  // Consumer end: up to out.size() elements in order; 0 when busy or empty.
  std::size_t pop_some(std::span<T> out) noexcept {
    if (consumer_busy_.exchange(true, std::memory_order_acquire)) return 0;
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const std::uint64_t available = write_.load(std::memory_order_acquire) - read;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(available, out.size()));
    for (std::size_t i = 0; i < n; ++i) out[i] = slots_[(read + i) & mask_];
    read_.store(read + n, std::memory_order_release);
    consumer_busy_.store(false, std::memory_order_release);
    return n;
  }

 private:
  std::uint64_t free_places(std::uint64_t write) const noexcept {
    return capacity_ - (write - read_.load(std::memory_order_acquire));
  }
  void copy_in(std::uint64_t write, std::span<const T> items) noexcept {
    for (std::size_t i = 0; i < items.size(); ++i) slots_[(write + i) & mask_] = items[i];
    write_.store(write + items.size(), std::memory_order_release);
  }

  const std::uint64_t capacity_;
  const std::uint64_t mask_;
  std::unique_ptr<T[]> slots_;
  // Each end's counter and flag on its own cache line.
  alignas(64) std::atomic<std::uint64_t> write_{0};
  std::atomic<bool> producer_busy_{false};
  alignas(64) std::atomic<std::uint64_t> read_{0};
  std::atomic<bool> consumer_busy_{false};
};

}  // namespace veltrane::sync
