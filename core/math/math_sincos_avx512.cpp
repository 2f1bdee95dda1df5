// The shared sin and cos in Avx512 lanes. Built with -mavx512f.
#include "core/math/lanes_avx512.hpp"
#include "core/math/math_sincos_lanes.hpp"

namespace veltrane::math {

const SincosBlock kSincosAvx512 = lanes::sincos_block_lanes<lanes::Avx512Lanes>;
const CosInTurnBlock kCosInTurnAvx512 = lanes::cos_in_turn_block_lanes<lanes::Avx512Lanes>;
const SincosInTurnBlock kSincosInTurnAvx512 = lanes::sincos_in_turn_block_lanes<lanes::Avx512Lanes>;

}  // namespace veltrane::math
