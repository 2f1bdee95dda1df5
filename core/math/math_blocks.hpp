// The block loop shared by the files of each instruction set: whole groups
// of lanes through the lane type, the rest through the scalar form (the
// same bits either way).
#pragma once

#include <cstddef>

#include "core/math/math_isa.hpp"
#include "core/math/math_lanes.hpp"
#include "core/math/math_log.hpp"
#include "core/math/math_trig.hpp"

namespace veltrane::math::lanes {
namespace {

template <class L, Function kFunction>
typename L::V apply(typename L::V x) {
  if constexpr (kFunction == Function::Exp) return exp<L>(x);
  if constexpr (kFunction == Function::Expm1) return expm1<L>(x);
  if constexpr (kFunction == Function::Tanh) return tanh<L>(x);
  if constexpr (kFunction == Function::Sin) return sin<L>(x);
  if constexpr (kFunction == Function::Cos) return cos<L>(x);
  if constexpr (kFunction == Function::SinTurns) return sin_turns<L>(x);
  if constexpr (kFunction == Function::CosTurns) return cos_turns<L>(x);
  if constexpr (kFunction == Function::Tan) return tan<L>(x);
  if constexpr (kFunction == Function::Log) return log<L>(x);
  if constexpr (kFunction == Function::Log2) return log2<L>(x);
  if constexpr (kFunction == Function::Log1p) return log1p<L>(x);
  if constexpr (kFunction == Function::Exp2) return exp2<L>(x);
}

// binary64 values, L::kLanes at a time; `Scalar` finishes the block.
template <class L, class Scalar, Function kFunction>
void block_f64(const double* in, double* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + L::kLanes <= count; i += L::kLanes) {
    L::store(out + i, apply<L, kFunction>(L::load(in + i)));
  }
  for (; i < count; ++i) out[i] = apply<Scalar, kFunction>(in[i]);
}

// binary32 values widened to binary64 lanes, evaluated and rounded back.
template <class L, class Scalar, Function kFunction>
void block_f32(const float* in, float* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + L::kLanes <= count; i += L::kLanes) {
    L::store_narrow(out + i, apply<L, kFunction>(L::load_wide(in + i)));
  }
  for (; i < count; ++i) {
    out[i] = static_cast<float>(apply<Scalar, kFunction>(static_cast<double>(in[i])));
  }
}

// Every function's block forms in lanes L.
template <class L, class Scalar>
constexpr BlockForms block_forms() {
  return BlockForms{
      {block_f64<L, Scalar, Function::Exp>, block_f64<L, Scalar, Function::Expm1>,
       block_f64<L, Scalar, Function::Tanh>, block_f64<L, Scalar, Function::Sin>,
       block_f64<L, Scalar, Function::Cos>, block_f64<L, Scalar, Function::SinTurns>,
       block_f64<L, Scalar, Function::CosTurns>, block_f64<L, Scalar, Function::Tan>,
       block_f64<L, Scalar, Function::Log>, block_f64<L, Scalar, Function::Log2>,
       block_f64<L, Scalar, Function::Log1p>, block_f64<L, Scalar, Function::Exp2>},
      {block_f32<L, Scalar, Function::Exp>, block_f32<L, Scalar, Function::Expm1>,
       block_f32<L, Scalar, Function::Tanh>, block_f32<L, Scalar, Function::Sin>,
       block_f32<L, Scalar, Function::Cos>, block_f32<L, Scalar, Function::SinTurns>,
       block_f32<L, Scalar, Function::CosTurns>, block_f32<L, Scalar, Function::Tan>,
       block_f32<L, Scalar, Function::Log>, block_f32<L, Scalar, Function::Log2>,
       block_f32<L, Scalar, Function::Log1p>, block_f32<L, Scalar, Function::Exp2>},
  };
}

}  // namespace
}  // namespace veltrane::math::lanes
