// Instants relative to a clock's creation, and access to the publisher's
// sequence so exhaustion can be reached without 2^63 publications.
#pragma once

#include <cstdint>

#include "core/audio_device/clock/frame_clock.hpp"

namespace veltrane::audio_device {

struct FrameClockTestAccess {
  static void set_sequence(FrameClockPublisher& publisher, std::uint64_t sequence) {
    publisher.local_sequence_ = sequence;
    publisher.record_->sequence.store(sequence);
  }
};

inline base::HostInstant plus_nanos(base::HostInstant instant, std::int64_t nanos) {
  const __int128 total =
      static_cast<__int128>(instant.seconds) * 1000000000 + instant.nanoseconds + nanos;
  return {static_cast<std::uint64_t>(total / 1000000000),
          static_cast<std::uint32_t>(total % 1000000000)};
}

constexpr HostDuration seconds(std::uint64_t s, std::uint32_t ns = 0) { return {s, ns}; }

}  // namespace veltrane::audio_device
