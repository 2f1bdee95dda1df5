// The block forms in Avx2 lanes. Built with -mavx2.
#include "core/math/lanes_avx2.hpp"
#include "core/math/math_blocks.hpp"
#include "core/math/math_isa.hpp"
#include "core/math/math_sin_short_avx2.hpp"

namespace veltrane::math {

const BlockForms kAvx2Forms = lanes::block_forms_with_short_sin<lanes::Avx2Lanes>();

}  // namespace veltrane::math
