// Milliseconds to samples for the trigger delay, exactly: ceil(rate x ms /
// 1000) with no rounding anywhere. Binary32 milliseconds and a binary32 rate
// are dyadic rationals, so fixed-size integers (256 bits, scaled by 2^160)
// hold every product; nothing allocates.
#pragma once

#include <array>
#include <cstdint>

namespace veltrane::synth {

// An unsigned 256-bit integer, least significant limb first.
struct TriggerTimeWide {
  std::array<std::uint64_t, 4> limbs{};

  friend bool operator==(const TriggerTimeWide&, const TriggerTimeWide&) = default;
};

struct TriggerTimeConverter {
  // Within 8000..=1536000 Hz (48000 when not finite).
  float rate = 48000.0f;
  // rate x 60000 scaled by 2^160: the product of the longest time.
  TriggerTimeWide limit;
};

TriggerTimeConverter trigger_time_converter_new(float rate) noexcept;

// Samples of `ms` plus `offset_ms` (the offset 0 when not finite, else within
// -60000..=60000; a negative total is 0, a total above 60000 ms is 60000),
// rounded up. `ms` is a lane's sanitised setting.
std::uint64_t trigger_time_samples(const TriggerTimeConverter& converter, float ms,
                                   float offset_ms) noexcept;

}  // namespace veltrane::synth
