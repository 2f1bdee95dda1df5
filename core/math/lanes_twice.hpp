// Two groups of lanes L a step: every operation of L on both groups, one
// after the other, so the two groups' independent chains of dependent
// steps stand side by side in the instruction stream and overlap. Each lane
// takes L's steps, so the bits are L's; a case that either group needs is
// taken by both (a case no lane needs is still skipped).
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::math::lanes {
namespace {

template <class L>
struct Twice {
  struct V {
    typename L::V a;
    typename L::V b;
  };
  struct M {
    typename L::M a;
    typename L::M b;
  };
  static constexpr std::size_t kLanes = 2 * L::kLanes;
  // The count of groups of the innermost lane type.
  static constexpr std::size_t kGroups = 2 * [] {
    if constexpr (requires { L::kGroups; }) {
      return L::kGroups;
    } else {
      return std::size_t{1};
    }
  }();
  // The optional operations of L, offered only where L has them.
  static constexpr bool kFused = requires(typename L::V v) { L::fused_error(v, v, v); };
  static constexpr bool kPairs = requires(typename L::V v) {
    L::gather_pair_bits(nullptr, v, 0, 0, v, v);
  };

  static V load(const double* p) { return {L::load(p), L::load(p + L::kLanes)}; }
  static void store(double* p, V v) {
    L::store(p, v.a);
    L::store(p + L::kLanes, v.b);
  }
  static V load_wide(const float* p) { return {L::load_wide(p), L::load_wide(p + L::kLanes)}; }
  static void store_narrow(float* p, V v) {
    L::store_narrow(p, v.a);
    L::store_narrow(p + L::kLanes, v.b);
  }

  static V set(double c) { return {L::set(c), L::set(c)}; }
  static V add(V x, V y) { return {L::add(x.a, y.a), L::add(x.b, y.b)}; }
  static V sub(V x, V y) { return {L::sub(x.a, y.a), L::sub(x.b, y.b)}; }
  static V mul(V x, V y) { return {L::mul(x.a, y.a), L::mul(x.b, y.b)}; }
  static V div(V x, V y) { return {L::div(x.a, y.a), L::div(x.b, y.b)}; }
  static M lt(V x, V y) { return {L::lt(x.a, y.a), L::lt(x.b, y.b)}; }
  static M gt(V x, V y) { return {L::gt(x.a, y.a), L::gt(x.b, y.b)}; }
  static M is_nan(V x) { return {L::is_nan(x.a), L::is_nan(x.b)}; }
  static M either(M m, M n) { return {L::either(m.a, n.a), L::either(m.b, n.b)}; }
  static M both(M m, M n) { return {L::both(m.a, n.a), L::both(m.b, n.b)}; }
  static bool any(M m) { return L::any(m.a) || L::any(m.b); }
  // One test of both groups' masks combined.
  static bool all(M m) { return L::all(L::both(m.a, m.b)); }
  static M outside(V x, double lo, double hi) requires requires(typename L::V v) {
    L::outside(v, 0.0, 0.0);
  }
  { return {L::outside(x.a, lo, hi), L::outside(x.b, lo, hi)}; }
  static V select(M m, V x, V y) { return {L::select(m.a, x.a, y.a), L::select(m.b, x.b, y.b)}; }
  static V abs(V x) { return {L::abs(x.a), L::abs(x.b)}; }
  static V sign(V x) { return {L::sign(x.a), L::sign(x.b)}; }
  static V flip(V x) { return {L::flip(x.a), L::flip(x.b)}; }
  static V with_sign(V x, V s) { return {L::with_sign(x.a, s.a), L::with_sign(x.b, s.b)}; }
  static V fused_error(V x, V y, V p) requires kFused {
    return {L::fused_error(x.a, y.a, p.a), L::fused_error(x.b, y.b, p.b)};
  }
  static V fused_sub(V c, V x, V y) requires kFused {
    return {L::fused_sub(c.a, x.a, y.a), L::fused_sub(c.b, x.b, y.b)};
  }
  static V exponent_field(V x) { return {L::exponent_field(x.a), L::exponent_field(x.b)}; }
  static V significand(V x) { return {L::significand(x.a), L::significand(x.b)}; }
  static V gather(const double* table, V index) {
    return {L::gather(table, index.a), L::gather(table, index.b)};
  }
  static V gather_bits(const double* table, V s, std::uint64_t offset, std::uint64_t mask) {
    return {L::gather_bits(table, s.a, offset, mask), L::gather_bits(table, s.b, offset, mask)};
  }
  static void gather_pair_bits(const double* pairs, V s, std::uint64_t offset, std::uint64_t mask,
                               V& hi, V& lo) requires kPairs {
    L::gather_pair_bits(pairs, s.a, offset, mask, hi.a, lo.a);
    L::gather_pair_bits(pairs, s.b, offset, mask, hi.b, lo.b);
  }
  static V pow2_bits(V s, std::uint64_t offset, int shift) {
    return {L::pow2_bits(s.a, offset, shift), L::pow2_bits(s.b, offset, shift)};
  }
  static V pow2(V k) { return {L::pow2(k.a), L::pow2(k.b)}; }
};

}  // namespace
}  // namespace veltrane::math::lanes
