// The block loop shared by the files of each instruction set: whole groups
// of lanes through the lane type, the tail as one more group (the same bits
// as the scalar form either way).
#pragma once

#include <cstddef>

#include "core/math/lanes_twice.hpp"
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
  if constexpr (kFunction == Function::Tanh) {
    // Several groups side by side test their range once (measured: a lone
    // group is faster by its own tests).
    if constexpr (requires { L::kGroups; }) {
      return tanh_group<L>(x);
    } else {
      return tanh<L>(x);
    }
  }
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

// The lanes a step of the block loop takes for a function: L, or several
// groups of L side by side (Twice), so that the groups' chains of dependent
// steps overlap (each lane's steps, and so its bits, are L's either way).
// Measured on SSE2 and AVX2: four groups for tanh (AVX2's whole steps are
// tanh_steps' below), two for exp. The scalar
// form keeps one value a step, and AVX-512, which no machine here has to
// measure, one group.
template <class L, Function kFunction>
constexpr int kGroupsPerStep = (L::kLanes<2 || L::kLanes> 4) ? 1
                               : kFunction == Function::Tanh ? 4
                               : kFunction == Function::Exp  ? 2
                                                             : 1;

// Whole steps of W's lanes from the start of a block, every helper inlined
// (the steps of several groups are past the inliner's own limits); returns
// the count of values done.
template <class W, Function kFunction>
[[gnu::flatten]] std::size_t steps_f64(const double* in, double* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + W::kLanes <= count; i += W::kLanes) {
    W::store(out + i, apply<W, kFunction>(W::load(in + i)));
  }
  return i;
}
template <class W, Function kFunction>
[[gnu::flatten]] std::size_t steps_f32(const float* in, float* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + W::kLanes <= count; i += W::kLanes) {
    W::store_narrow(out + i, apply<W, kFunction>(W::load_wide(in + i)));
  }
  return i;
}

template <class L, int kGroups>
struct GroupsOf {
  using type = Twice<typename GroupsOf<L, kGroups / 2>::type>;
};
template <class L>
struct GroupsOf<L, 1> {
  using type = L;
};

// tanh's whole steps of two groups of L (measured on AVX2: more groups
// than two spill their registers). Every step forms its (E + 1) / 2 before
// the step before it takes its quotient, so that one step's reduction and
// table loads overlap the other's division and remainder. A step whose
// magnitudes all lie in [2^-5, 9] (none NaN), the range a saturating stage
// usually meets, decided by one test, ends with the near form alone; any
// other takes each lane's case from the same complement. Each lane's steps,
// and so its bits, are the scalar form's. Returns the count of values
// done; a step's outputs are stored only after the next step's inputs are
// loaded (the spans may be the same).
template <class L, class T>
[[gnu::flatten]] std::size_t tanh_steps(const T* in, T* out, std::size_t count) {
  using W = Twice<L>;
  using V = typename W::V;
  const auto load = [](const T* p) {
    if constexpr (sizeof(T) == 8) {
      return W::load(p);
    } else {
      return W::load_wide(p);
    }
  };
  const auto store = [](T* p, V v) {
    if constexpr (sizeof(T) == 8) {
      W::store(p, v);
    } else {
      W::store_narrow(p, v);
    }
  };
  constexpr std::size_t kStep = W::kLanes;
  const auto near = [](V a) { return !W::any(W::outside(a, kTanhSmall, kTanhFar)); };
  std::size_t i = 0;
  // The step whose (E + 1) / 2 is formed, waiting for its quotient, and
  // whether any of its lanes needs another case than the near form.
  bool waiting = false;
  bool other = false;
  Pair<W> d{};
  V sign{};
  const auto finish = [&](std::size_t at) {
    const Pair<W> u = tanh_quotient<W>(d);
    if (!other) {
      store(out + at, W::with_sign(tanh_near<W>(u), sign));
    } else {
      // Loaded again: the step's outputs are not yet stored.
      store(out + at, tanh_with_complement<W>(load(in + at), u));
    }
  };
  for (; i + kStep <= count; i += kStep) {
    const V x = load(in + i);
    const V a = W::abs(x);
    const bool next_other = !near(a);
    const Pair<W> next = tanh_denominator<W>(a);
    if (waiting) finish(i - kStep);
    d = next;
    sign = W::sign(x);
    other = next_other;
    waiting = true;
  }
  if (waiting) finish(i - kStep);
  return i;
}

// binary64 values, L::kLanes at a time, and the last few through the lanes
// too (each lane gives the scalar bits, so the tail does as well), so no
// scalar call follows the wide registers' use: past one whole group, the
// tail is the block's last whole group, loaded before anything is stored
// (the spans may be the same) and stored again over the values it shares;
// a block shorter than a group is padded with zeros.
template <class L, Function kFunction>
void block_f64(const double* in, double* out, std::size_t count) {
  using W = typename GroupsOf<L, kGroupsPerStep<L, kFunction>>::type;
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
  if constexpr (kFunction == Function::Tanh && L::kLanes == 4) {
    i = tanh_steps<L>(in, out, count);
  } else if constexpr (W::kLanes > L::kLanes) {
    i = steps_f64<W, kFunction>(in, out, count);
  }
  for (; i + L::kLanes <= count; i += L::kLanes) {
    L::store(out + i, apply<L, kFunction>(L::load(in + i)));
  }
  if (i < count) L::store(out + last, apply<L, kFunction>(last_group));
}

// binary32 values widened to binary64 lanes, evaluated and rounded back.
template <class L, Function kFunction>
void block_f32(const float* in, float* out, std::size_t count) {
  using W = typename GroupsOf<L, kGroupsPerStep<L, kFunction>>::type;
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
  if constexpr (kFunction == Function::Tanh && L::kLanes == 4) {
    i = tanh_steps<L>(in, out, count);
  } else if constexpr (W::kLanes > L::kLanes) {
    i = steps_f32<W, kFunction>(in, out, count);
  }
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
