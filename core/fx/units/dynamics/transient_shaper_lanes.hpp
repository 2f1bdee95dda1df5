// The transient shaper's block passes in AVX registers, called only where
// the processor has them; they give the frame form's bits.
#pragma once

#include <array>
#include <cstddef>

#include "core/fx/units/dynamics/transient_shaper.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {

// What a block's passes read besides the unit's state.
struct TransientShaperBlock {
  double link = 1.0;
  double mix = 1.0;
  double attack_gain = 0.0;
  double sustain_gain = 0.0;
  // The exponents of a full attack and a full sustain, and their powers.
  std::array<double, 4> saturated{};
  math::MathIsa isa = math::MathIsa::Scalar;
};

void transient_shaper_block_avx(TransientShaper& unit, float* interleaved, std::size_t frames,
                                const TransientShaperBlock& block) noexcept;

}  // namespace veltrane::fx
