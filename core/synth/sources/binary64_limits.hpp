// The binary64 limits the wavetable reconstruction and mixture bounds round
// with: the unit roundoff, the smallest subnormal and infinity.
#pragma once

#include <limits>

namespace veltrane::synth::binary64 {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline constexpr double kUnitRoundoff = 0x1p-53;
inline constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

}  // namespace veltrane::synth::binary64
