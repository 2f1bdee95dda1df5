/*
 * Passes a fault's text between threads by moving one state byte from vacant through writing to
 * full and back, so a reader sees only finished text.
 */
#include "core/storage/audio_boundary.hpp"

#include <cstring>

namespace veltrane::storage {

bool AudioFaultSlot::post(std::string_view text) noexcept {
  std::uint8_t expected = kVacant;
  if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
    return false;
  }
  // Text that fills or exceeds the array is cut to one byte less than its size.
  length_ = text.size() < sizeof text_ ? text.size() : sizeof text_ - 1;
  if (length_ > 0) std::memcpy(text_, text.data(), length_);
  state_.store(kFull, std::memory_order_release);
  return true;
}

std::optional<std::string> AudioFaultSlot::take() {
  if (state_.load(std::memory_order_acquire) != kFull) return std::nullopt;
  // If this copy throws, the slot stays full and the fault can be taken again.
  std::string text(text_, length_);
  state_.store(kVacant, std::memory_order_release);
  return text;
}

}  // namespace veltrane::storage
