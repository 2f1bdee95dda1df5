/*
 * Hands out unique numbers by advancing an atomic counter with a compare-and-swap loop.
 */
#include "core/synth/engine/recording/recording_identity.hpp"

#include <limits>

namespace veltrane::synth {

std::optional<std::uint64_t> take_recording_identity(std::atomic<std::uint64_t>& counter) noexcept {
  std::uint64_t current = counter.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads current, so the limit is tested again on each attempt; a plain
    // fetch_add would wrap past it.
    if (current == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  } while (!counter.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
  return current;
}

std::optional<std::uint64_t> take_process_recording_identity() noexcept {
  static std::atomic<std::uint64_t> counter{1};
  return take_recording_identity(counter);
}

}  // namespace veltrane::synth
