// The shared sin and cos in Sse2 lanes.
#include "core/math/lanes_sse2.hpp"
#include "core/math/math_sincos_lanes.hpp"

namespace veltrane::math {

const SincosBlock kSincosSse2 = lanes::sincos_block_lanes<lanes::Sse2Lanes>;
const CosInTurnBlock kCosInTurnSse2 = lanes::cos_in_turn_block_lanes<lanes::Sse2Lanes>;
const SincosInTurnBlock kSincosInTurnSse2 = lanes::sincos_in_turn_block_lanes<lanes::Sse2Lanes>;

}  // namespace veltrane::math
