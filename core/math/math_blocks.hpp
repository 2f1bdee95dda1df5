// The block loop shared by the files of each instruction set: whole groups
// of lanes through the lane type, the tail as one more group (the same bits
// as the scalar form either way).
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
  if constexpr (kFunction == Function::Log10) return log10<L>(x);
}

// binary64 values, L::kLanes at a time, and the last few through the lanes
// too (each lane gives the scalar bits, so the tail does as well), so no
// scalar call follows the wide registers' use: past one whole group, the
// tail is the block's last whole group, loaded before anything is stored
// (the spans may be the same) and stored again over the values it shares;
// a block shorter than a group is padded with zeros.
template <class L, Function kFunction>
void block_f64(const double* in, double* out, std::size_t count) {
  if (count < L::kLanes) {
    alignas(64) double tail[L::kLanes] = {};
    for (std::size_t j = 0; j < count; ++j) tail[j] = in[j];
    L::store(tail, apply<L, kFunction>(L::load(tail)));
    for (std::size_t j = 0; j < count; ++j) out[j] = tail[j];
    return;
  }
  const std::size_t last = count - L::kLanes;
  const auto last_group = L::load(in + last);
  std::size_t i = 0;
  for (; i + L::kLanes <= count; i += L::kLanes) {
    L::store(out + i, apply<L, kFunction>(L::load(in + i)));
  }
  if (i < count) L::store(out + last, apply<L, kFunction>(last_group));
}

// binary32 values widened to binary64 lanes, evaluated and rounded back.
template <class L, Function kFunction>
void block_f32(const float* in, float* out, std::size_t count) {
  if (count < L::kLanes) {
    alignas(64) float tail[L::kLanes] = {};
    for (std::size_t j = 0; j < count; ++j) tail[j] = in[j];
    L::store_narrow(tail, apply<L, kFunction>(L::load_wide(tail)));
    for (std::size_t j = 0; j < count; ++j) out[j] = tail[j];
    return;
  }
  const std::size_t last = count - L::kLanes;
  const auto last_group = L::load_wide(in + last);
  std::size_t i = 0;
  for (; i + L::kLanes <= count; i += L::kLanes) {
    L::store_narrow(out + i, apply<L, kFunction>(L::load_wide(in + i)));
  }
  if (i < count) L::store_narrow(out + last, apply<L, kFunction>(last_group));
}

// base^y[i] in lanes L with la = pow_base_log(base); the tail as in
// block_f64.
template <class L>
void block_pow_with_log(double base, const Pair<L>& la, const double* y, double* out,
                        std::size_t count) {
  const auto x = L::set(base);
  // A positive finite base other than 1, as a gain's 10 or a sweep's ratio,
  // needs none of C's rules for a group of finite exponents.
  const bool positive = base > 0 && base < kLogInf && base != 1;
  const auto group = [&](typename L::V v) {
    if (positive && L::all(L::lt(L::abs(v), L::set(kLogInf)))) {
      return pow_with_log_of_positive<L>(v, la);
    }
    return pow_with_log<L>(x, v, la);
  };
  if (count < L::kLanes) {
    alignas(64) double tail[L::kLanes] = {};
    for (std::size_t j = 0; j < count; ++j) tail[j] = y[j];
    L::store(tail, group(L::load(tail)));
    for (std::size_t j = 0; j < count; ++j) out[j] = tail[j];
    return;
  }
  const std::size_t last = count - L::kLanes;
  const auto last_group = L::load(y + last);
  std::size_t i = 0;
  for (; i + L::kLanes <= count; i += L::kLanes) L::store(out + i, group(L::load(y + i)));
  if (i < count) L::store(out + last, group(last_group));
}

// The base's logarithm taken once.
template <class L>
void block_pow_f64(double base, const double* y, double* out, std::size_t count) {
  block_pow_with_log<L>(base, pow_base_log<L>(L::set(base)), y, out, count);
}

template <class L>
void block_pow_f64_of_log(double base, double log_hi, double log_lo, const double* y, double* out,
                          std::size_t count) {
  block_pow_with_log<L>(base, Pair<L>{L::set(log_hi), L::set(log_lo)}, y, out, count);
}

// Every function's block forms in lanes L.
template <class L>
constexpr BlockForms block_forms() {
  return BlockForms{
      {block_f64<L, Function::Exp>, block_f64<L, Function::Expm1>, block_f64<L, Function::Tanh>,
       block_f64<L, Function::Sin>, block_f64<L, Function::Cos>, block_f64<L, Function::SinTurns>,
       block_f64<L, Function::CosTurns>, block_f64<L, Function::Tan>, block_f64<L, Function::Log>,
       block_f64<L, Function::Log2>, block_f64<L, Function::Log1p>, block_f64<L, Function::Exp2>,
       block_f64<L, Function::Log10>},
      {block_f32<L, Function::Exp>, block_f32<L, Function::Expm1>, block_f32<L, Function::Tanh>,
       block_f32<L, Function::Sin>, block_f32<L, Function::Cos>, block_f32<L, Function::SinTurns>,
       block_f32<L, Function::CosTurns>, block_f32<L, Function::Tan>, block_f32<L, Function::Log>,
       block_f32<L, Function::Log2>, block_f32<L, Function::Log1p>, block_f32<L, Function::Exp2>,
       block_f32<L, Function::Log10>},
      block_pow_f64<L>,
      block_pow_f64_of_log<L>,
  };
}

}  // namespace
}  // namespace veltrane::math::lanes
