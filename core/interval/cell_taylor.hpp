// Cell Taylor bounds: a cell polynomial or a degree-7 Bernstein basis
// polynomial re-expanded around a phase or time enclosure, and a Cauchy bound
// on the terms of order 24 and above of A_1(t) ... A_m(t) T(S(t)) for |t| <=
// h. Nothing here allocates; a caller-owned power cache saves recomputing
// (h / 2^e)^24 and never changes a result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/interval/enclosure.hpp"
#include "core/interval/periodic_table.hpp"

namespace veltrane::interval {

struct CellTaylorModel {
  bool present = false;
  // p(x + s) = T_0 + T_1 s + ... + T_7 s^7 for every x in X.
  std::array<Enclosure, 8> coefficients{};
};

// Coefficients of t^0 .. t^19.
using TaylorSeries = std::array<Enclosure, 20>;

struct TailBound {
  bool present = false;
  // Zero or positive finite.
  double bound = 0.0;
  std::uint32_t radii_tried = 0;
};

// (h / 2^e)^24 for e = 0 .. 30, for one h (the key taken by the first call
// that may use it). One caller, one thread at a time.
struct TailPowerCache {
  struct Entry {
    bool set = false;
    Enclosure power{};
  };
  bool initialised = false;
  double key = 0.0;
  std::array<Entry, 31> entries{};
};

// Absent unless every coefficient and both ends of X are finite and X lies in
// [0, 1]. X exactly [0, 0] returns the cell's own coefficients.
CellTaylorModel cell_taylor_bounds(const CellPolynomial& cell, const Enclosure& x) noexcept;

// B_k(x + s) in powers of s for every x in X (the last of nine is [0, 0]).
// Absent for k > 7 or X not finite within [0, 1].
std::optional<std::array<Enclosure, 9>> bernstein_basis_taylor(unsigned k,
                                                               const Enclosure& x) noexcept;

// Bounds |sum over k >= 24 of F_k t^k| for |t| <= h, with F = A_1 ... A_m
// T(S), m = 1 .. 3 factors. Absent for non-finite coefficients, a nonzero
// S_0, an h that is not positive and finite or reaches 2^30, or when no
// radius gives a bound.
TailBound composed_tail_bound(const std::array<Enclosure, 8>& t, const TaylorSeries& s,
                              std::span<const TaylorSeries> factors, double h,
                              TailPowerCache* cache) noexcept;

// Shared with the Cauchy bounds.

// [1, 1] times q, n times (zero-aware products).
Enclosure ratio_power(const Enclosure& q, unsigned n) noexcept;
// q^24 for the outward quotient q = h / r, from the cache when r = 2^e (e <=
// 30), h is positive and finite and h < r, and the cache's key is h (an
// unused cache takes h); computed otherwise.
Enclosure tail_ratio_power_24(double h, double r, TailPowerCache* cache) noexcept;
// The smallest power of two above h (h >= 1), or 1 (h < 1); absent when h is
// at least 2^30.
std::optional<double> starting_radius(double h) noexcept;
// sum of magnitude_i r^i by outward Horner (the accumulator scaled by r end
// by end, a zero accumulator staying zero).
Enclosure magnitude_series_at_radius(std::span<const double> magnitudes, double r) noexcept;

}  // namespace veltrane::interval
