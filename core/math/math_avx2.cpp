// The block forms in Avx2 lanes. Built with -mavx2.
#include "core/math/lanes_avx2.hpp"
#include "core/math/lanes_scalar.hpp"
#include "core/math/math_blocks.hpp"
#include "core/math/math_isa.hpp"

namespace veltrane::math {

using lanes::Avx2Lanes;
using lanes::Function;
using lanes::ScalarLanes;

const BlockForms kAvx2Forms{
    lanes::block_f64<Avx2Lanes, ScalarLanes, Function::Exp>,
    lanes::block_f64<Avx2Lanes, ScalarLanes, Function::Expm1>,
    lanes::block_f64<Avx2Lanes, ScalarLanes, Function::Tanh>,
    lanes::block_f32<Avx2Lanes, ScalarLanes, Function::Exp>,
    lanes::block_f32<Avx2Lanes, ScalarLanes, Function::Expm1>,
    lanes::block_f32<Avx2Lanes, ScalarLanes, Function::Tanh>,
};

}  // namespace veltrane::math
