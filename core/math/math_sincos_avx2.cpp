// The shared sin and cos in Avx2 lanes. Built with -mavx2.
#include "core/math/lanes_avx2.hpp"
#include "core/math/math_sincos_lanes.hpp"

namespace veltrane::math {

const SincosBlock kSincosAvx2 = lanes::sincos_block_lanes<lanes::Avx2Lanes>;
const CosInTurnBlock kCosInTurnAvx2 = lanes::cos_in_turn_block_lanes<lanes::Avx2Lanes>;
const SincosInTurnBlock kSincosInTurnAvx2 = lanes::sincos_in_turn_block_lanes<lanes::Avx2Lanes>;

}  // namespace veltrane::math
