// The block loop shared by the files of each instruction set: whole groups
// of lanes through the lane type, the rest through the scalar form (the
// same bits either way).
#pragma once

#include <cstddef>

#include "core/math/math_lanes.hpp"

namespace veltrane::math::lanes {
namespace {

enum class Function { Exp, Expm1, Tanh };

template <class L, Function kFunction>
typename L::V apply(typename L::V x) {
  if constexpr (kFunction == Function::Exp) return exp<L>(x);
  if constexpr (kFunction == Function::Expm1) return expm1<L>(x);
  if constexpr (kFunction == Function::Tanh) return tanh<L>(x);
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

}  // namespace
}  // namespace veltrane::math::lanes
