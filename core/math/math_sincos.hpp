// sin and cos of the same arguments in one pass: the reduction and both
// series are shared, and each result has exactly the bits of `sin` and
// `cos` (math.hpp) on every instruction set.
#pragma once

#include <span>

#include "core/math/math.hpp"

namespace veltrane::math {

// sines[i] = sin(in[i]) and cosines[i] = cos(in[i]) for every i; the spans
// have equal lengths (an internal error otherwise), and `in` may be the same
// span as either output.
void sincos_block(MathIsa isa, std::span<const double> in, std::span<double> sines,
                  std::span<double> cosines);

// out[i] = cos(in[i]) for every i, for angles in [0, 7] (a turn and an
// eighth more) alone: the same bits by fewer steps. The spans have equal
// lengths, every angle lies in that range (an internal error otherwise),
// and `in` may be `out`.
void cos_in_turn_block(MathIsa isa, std::span<const double> in, std::span<double> out);

// `sincos_block` for angles in [0, 7] alone, on the same terms as
// `cos_in_turn_block`: the same bits by fewer steps.
void sincos_in_turn_block(MathIsa isa, std::span<const double> in, std::span<double> sines,
                          std::span<double> cosines);

}  // namespace veltrane::math
