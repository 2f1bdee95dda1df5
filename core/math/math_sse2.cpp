// The block forms in Sse2 lanes.
#include "core/math/lanes_sse2.hpp"
#include "core/math/math_blocks.hpp"
#include "core/math/math_isa.hpp"

namespace veltrane::math {

const BlockForms kSse2Forms = lanes::block_forms<lanes::Sse2Lanes>();

}  // namespace veltrane::math
