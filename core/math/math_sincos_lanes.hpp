// The shared sin and cos over a lane type, and its block loop, for the
// files of each instruction set: lane by lane the same steps as `sin` and
// `cos` in math_trig.hpp, with the reduction taken once.
#pragma once

#include <cstddef>

#include "core/math/math_trig.hpp"

namespace veltrane::math {

using SincosBlock = void (*)(const double* in, double* sines, double* cosines, std::size_t count);
extern const SincosBlock kSincosSse2;
extern const SincosBlock kSincosAvx2;
extern const SincosBlock kSincosAvx512;

using CosInTurnBlock = void (*)(const double* in, double* out, std::size_t count);
extern const CosInTurnBlock kCosInTurnSse2;
extern const CosInTurnBlock kCosInTurnAvx2;
extern const CosInTurnBlock kCosInTurnAvx512;

// The same for angles in [0, 7] alone; false, with nothing written, where
// one lies outside.
using SincosInTurnBlock = bool (*)(const double* in, double* sines, double* cosines,
                                   std::size_t count);
extern const SincosInTurnBlock kSincosInTurnSse2;
extern const SincosInTurnBlock kSincosInTurnAvx2;
extern const SincosInTurnBlock kSincosInTurnAvx512;

namespace lanes {
namespace {

template <class L>
void sincos(typename L::V x, typename L::V& sine, typename L::V& cosine) {
  const Quadrant<L> reduced = reduce_radians<L>(x);
  // Both take their values from the same two series of r: each once.
  const auto sin_r = sin_reduced<L>(reduced.r);
  const auto cos_r = cos_reduced<L>(reduced.r);
  auto s = sin_r;
  auto c = cos_r;
  // In quadrant 0, as every lane of a small argument is, sin takes sin r
  // and cos takes cos r, neither negated.
  if (!L::all(L::lt(reduced.q, L::set(0.5)))) {
    s = from_quadrant_series<L>(reduced.q, false, sin_r, cos_r);
    c = from_quadrant_series<L>(reduced.q, true, sin_r, cos_r);
  }
  const auto tiny = L::lt(L::abs(x), L::set(0x1p-26));
  const auto finite = L::lt(L::abs(x), L::set(kInf));
  const auto nan = L::is_nan(x);
  sine = L::select(nan, L::add(x, x), L::select(tiny, x, L::select(finite, s, L::sub(x, x))));
  cosine = L::select(nan, L::add(x, x), L::select(finite, c, L::sub(x, x)));
}

// As block_f64 (math_blocks.hpp): whole groups, then the last whole group
// again for a tail, loaded before anything is stored; a block shorter than
// a group is padded with zeros.
template <class L, void (*kPair)(typename L::V, typename L::V&, typename L::V&) = sincos<L>>
void sincos_block_lanes(const double* in, double* sines, double* cosines, std::size_t count) {
  typename L::V s;
  typename L::V c;
  if (count < L::kLanes) {
    alignas(64) double tail[L::kLanes] = {};
    alignas(64) double tail_sines[L::kLanes];
    alignas(64) double tail_cosines[L::kLanes];
    for (std::size_t j = 0; j < count; ++j) tail[j] = in[j];
    kPair(L::load(tail), s, c);
    L::store(tail_sines, s);
    L::store(tail_cosines, c);
    for (std::size_t j = 0; j < count; ++j) {
      sines[j] = tail_sines[j];
      cosines[j] = tail_cosines[j];
    }
    return;
  }
  const std::size_t last = count - L::kLanes;
  const auto last_group = L::load(in + last);
  std::size_t i = 0;
  for (; i + L::kLanes <= count; i += L::kLanes) {
    kPair(L::load(in + i), s, c);
    L::store(sines + i, s);
    L::store(cosines + i, c);
  }
  if (i < count) {
    kPair(last_group, s, c);
    L::store(sines + last, s);
    L::store(cosines + last, c);
  }
}

// sincos_in_turn (math_trig.hpp) over a block, in the same way.
template <class L>
bool sincos_in_turn_block_lanes(const double* in, double* sines, double* cosines,
                                std::size_t count) {
  auto outside = L::lt(L::set(0.0), L::set(0.0));
  std::size_t i = 0;
  for (; i + L::kLanes <= count; i += L::kLanes) {
    const auto x = L::load(in + i);
    outside = L::either(
        outside, L::either(L::either(L::lt(x, L::set(0.0)), L::gt(x, L::set(7.0))), L::is_nan(x)));
  }
  for (; i < count; ++i) {
    if (!(in[i] >= 0 && in[i] <= 7)) return false;
  }
  if (L::any(outside)) return false;
  sincos_block_lanes<L, sincos_in_turn<L>>(in, sines, cosines, count);
  return true;
}

// cos_in_turn (math_trig.hpp) over a block, in the same way.
template <class L>
void cos_in_turn_block_lanes(const double* in, double* out, std::size_t count) {
  if (count < L::kLanes) {
    alignas(64) double tail[L::kLanes] = {};
    alignas(64) double tail_out[L::kLanes];
    for (std::size_t j = 0; j < count; ++j) tail[j] = in[j];
    L::store(tail_out, cos_in_turn<L>(L::load(tail)));
    for (std::size_t j = 0; j < count; ++j) out[j] = tail_out[j];
    return;
  }
  const std::size_t last = count - L::kLanes;
  const auto last_group = L::load(in + last);
  std::size_t i = 0;
  for (; i + L::kLanes <= count; i += L::kLanes) L::store(out + i, cos_in_turn<L>(L::load(in + i)));
  if (i < count) L::store(out + last, cos_in_turn<L>(last_group));
}

}  // namespace
}  // namespace lanes
}  // namespace veltrane::math
