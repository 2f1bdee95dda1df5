// The stored host return of a generator: the filter table the decimating
// graph return reads, the oversampling half-band and Kaiser low-pass designs
// widened to binary64. Control side.
#pragma once

#include <array>
#include <cstddef>

namespace veltrane::synth {

inline constexpr std::size_t kGeneratorReturnHalfband = 24;
inline constexpr std::size_t kGeneratorReturnLowpass = 79;

struct GeneratorReturnPlan {
  // Entries 0..23 the half-band's taps at delays 0, 2, .., 46; entries
  // 24..102 the 79 low-pass taps.
  std::array<double, kGeneratorReturnHalfband + kGeneratorReturnLowpass> taps{};
};

// "complete stored host return" when the low-pass design is not 79 taps.
GeneratorReturnPlan plan_generator_return();

}  // namespace veltrane::synth
