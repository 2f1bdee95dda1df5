// The block forms in Sse2 lanes.
#include "core/math/lanes_scalar.hpp"
#include "core/math/lanes_sse2.hpp"
#include "core/math/math_blocks.hpp"
#include "core/math/math_isa.hpp"

namespace veltrane::math {

using lanes::Function;
using lanes::ScalarLanes;
using lanes::Sse2Lanes;

const BlockForms kSse2Forms{
    lanes::block_f64<Sse2Lanes, ScalarLanes, Function::Exp>,
    lanes::block_f64<Sse2Lanes, ScalarLanes, Function::Expm1>,
    lanes::block_f64<Sse2Lanes, ScalarLanes, Function::Tanh>,
    lanes::block_f32<Sse2Lanes, ScalarLanes, Function::Exp>,
    lanes::block_f32<Sse2Lanes, ScalarLanes, Function::Expm1>,
    lanes::block_f32<Sse2Lanes, ScalarLanes, Function::Tanh>,
};

}  // namespace veltrane::math
