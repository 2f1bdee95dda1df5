// A bounded single-producer single-consumer ring of plain values. Each end
// is guarded by a busy byte taken by atomic exchange, so a contended call
// returns at once instead of waiting; nothing blocks or allocates after
// construction. Shared by the output scope and render-ahead.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace veltrane::audio_device {

template <class T>
class SpscRing {
 public:
  // `capacity` is rounded up to a power of two, at least 1.
  explicit SpscRing(std::size_t capacity)
      : capacity_(std::bit_ceil(capacity == 0 ? std::size_t{1} : capacity)),
        mask_(capacity_ - 1),
        slots_(std::make_unique<T[]>(capacity_)) {}

  std::size_t capacity() const noexcept { return capacity_; }

  // Stores every element or none: false when the producer end is busy or
  // fewer slots are free than elements given. An empty list succeeds.
  bool push_all(std::span<const T> elements) noexcept {
    if (elements.empty()) return true;
    if (producer_busy_.exchange(1, std::memory_order_acquire) != 0) return false;
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    const std::uint64_t read = read_.load(std::memory_order_acquire);
    const std::uint64_t free = read + capacity_ - write;
    const bool fits = elements.size() <= free;
    if (fits) {
      for (std::size_t i = 0; i < elements.size(); ++i) {
        slots_[(write + i) & mask_] = elements[i];
      }
      write_.store(write + elements.size(), std::memory_order_release);
    }
    producer_busy_.store(0, std::memory_order_release);
    return fits;
  }

  bool push(const T& element) noexcept { return push_all(std::span<const T>(&element, 1)); }

  // Copies up to `destination.size()` elements, oldest first; 0 when the
  // ring is empty or the consumer end is busy.
  std::size_t pop_up_to(std::span<T> destination) noexcept {
    if (consumer_busy_.exchange(1, std::memory_order_acquire) != 0) return 0;
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const std::uint64_t write = write_.load(std::memory_order_acquire);
    const std::uint64_t available = write - read;
    const std::size_t count =
        available < destination.size() ? static_cast<std::size_t>(available) : destination.size();
    for (std::size_t i = 0; i < count; ++i) destination[i] = slots_[(read + i) & mask_];
    read_.store(read + count, std::memory_order_release);
    consumer_busy_.store(0, std::memory_order_release);
    return count;
  }

 private:
  std::size_t capacity_;
  std::size_t mask_;
  std::unique_ptr<T[]> slots_;
  alignas(64) std::atomic<std::uint64_t> write_{0};
  std::atomic<std::uint8_t> producer_busy_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint8_t> consumer_busy_{0};
};

}  // namespace veltrane::audio_device
