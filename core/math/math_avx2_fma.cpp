// The block forms in Avx2 lanes with the fused multiply-add for exact
// products. Built with -mavx2 -mfma (and, as everywhere, no contraction).
#include "core/math/lanes_avx2.hpp"
#include "core/math/math_blocks.hpp"
#include "core/math/math_isa.hpp"
#include "core/math/math_sin_short_avx2.hpp"

namespace veltrane::math {

const BlockForms kAvx2FmaForms = lanes::block_forms_with_short_sin<lanes::Avx2FmaLanes>();

}  // namespace veltrane::math
