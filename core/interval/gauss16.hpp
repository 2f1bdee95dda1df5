// The 16-point Gauss-Legendre rule on [0, 1] as enclosures, mapped onto a
// piece [a, b], and enclosures of the degree-7 Bernstein basis over a small
// interval: the rigorous parts of a quadrature against the Bernstein basis.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/interval/enclosure.hpp"

namespace veltrane::interval {

// Stored rule on [0, 1]: for each index, the bit patterns of the largest
// binary64 not above the exact value and of the next binary64 above it.
// Nodes ascend; weights sum to 1.
extern const std::array<std::array<std::uint64_t, 2>, 16> kGauss16NodeBits;
extern const std::array<std::array<std::uint64_t, 2>, 16> kGauss16WeightBits;

struct Gauss16Node {
  Enclosure node;    // within [a, b]
  Enclosure weight;  // within [0, 1]
};

// Node i and weight i on [a, b]; no result unless a and b are finite,
// 0 <= a < b <= 1 and i <= 15.
std::optional<Gauss16Node> gauss16_mapped_node(unsigned i, double a, double b);

// Enclosures of B_k(t) = C(7, k) t^k (1 - t)^(7 - k) for every t in [a, b],
// each within [0, 1]; no result for a non-finite end, a < 0 or b > 1.
std::optional<std::array<Enclosure, 8>> bernstein7_basis_on_interval(double a, double b) noexcept;

// Term k (at most 7, else an internal error) from the powers t^0 .. t^7 and
// (1 - t)^0 .. (1 - t)^7.
Enclosure bernstein7_basis_term(unsigned k, const std::array<Enclosure, 8>& t_powers,
                                const std::array<Enclosure, 8>& complement_powers);

// Product of two enclosures with non-negative ends: [0, 0] when either upper
// end is 0, else the outward product with each end raised to at least 0.
Enclosure nonneg_interval_product(const Enclosure& x, const Enclosure& y) noexcept;

}  // namespace veltrane::interval
