// A reading of the host's monotonic clock in seconds and nanoseconds: the one
// time form shared by the device layer, the frame clock and the renderers.
#pragma once

#include <cstdint>
#include <optional>

namespace veltrane::base {

// Also a duration in the same two-part form.
struct HostInstant {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1,000,000,000
  friend bool operator==(HostInstant, HostInstant) = default;
};

HostInstant monotonic_now() noexcept;

// Adds seconds (finite, not negative); none when the sum is not representable.
std::optional<HostInstant> add_seconds(HostInstant instant, double seconds) noexcept;

}  // namespace veltrane::base
