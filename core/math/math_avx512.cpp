// The block forms in Avx512 lanes. Built with -mavx512f.
#include "core/math/lanes_avx512.hpp"
#include "core/math/lanes_scalar.hpp"
#include "core/math/math_blocks.hpp"
#include "core/math/math_isa.hpp"

namespace veltrane::math {

using lanes::Avx512Lanes;
using lanes::Function;
using lanes::ScalarLanes;

const BlockForms kAvx512Forms{
    lanes::block_f64<Avx512Lanes, ScalarLanes, Function::Exp>,
    lanes::block_f64<Avx512Lanes, ScalarLanes, Function::Expm1>,
    lanes::block_f64<Avx512Lanes, ScalarLanes, Function::Tanh>,
    lanes::block_f32<Avx512Lanes, ScalarLanes, Function::Exp>,
    lanes::block_f32<Avx512Lanes, ScalarLanes, Function::Expm1>,
    lanes::block_f32<Avx512Lanes, ScalarLanes, Function::Tanh>,
};

}  // namespace veltrane::math
