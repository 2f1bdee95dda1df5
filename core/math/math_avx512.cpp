// The block forms in Avx512 lanes. Built with -mavx512f.
#include "core/math/lanes_avx512.hpp"
#include "core/math/math_blocks.hpp"
#include "core/math/math_isa.hpp"

namespace veltrane::math {

const BlockForms kAvx512Forms = lanes::block_forms<lanes::Avx512Lanes>();

}  // namespace veltrane::math
