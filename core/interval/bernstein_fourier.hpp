// Fourier moments of the degree-7 Bernstein basis: enclosures of
// M_j = integral over t in [0, 1] of e^(i z t) B_j(t), for every z in an
// enclosure, by the power series of 1F1(j + 1; 9; i z) / 8 with a rigorous
// tail bound.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/interval/enclosure.hpp"

namespace veltrane::interval {

struct ComplexEnclosure {
  Enclosure re;
  Enclosure im;
};

using BernsteinFourierSums = std::array<ComplexEnclosure, 8>;

struct BernsteinFourierResult {
  std::optional<BernsteinFourierSums> moments;
  // Series terms used, for the caller's work accounting.
  std::uint32_t term_count;
};

// Each part of each moment has a radius of at most `tolerance`; no result for
// a non-finite z, a tolerance that is not positive and finite, or a series
// that does not reach the tolerance within 128 terms.
BernsteinFourierResult bernstein_fourier_moments(const Enclosure& z, double tolerance) noexcept;

// Bounds the rest of the series after term k (h = max |z|) and widens the
// sums by it; no result when the tail or a radius is too large.
std::optional<BernsteinFourierSums> bernstein_fourier_finish(const BernsteinFourierSums& terms,
                                                             const BernsteinFourierSums& sums,
                                                             double h, std::uint32_t k,
                                                             double tolerance) noexcept;

}  // namespace veltrane::interval
