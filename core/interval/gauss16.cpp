/*
 * Supplies the two factors of a rigorous quadrature sum: rule nodes and weights moved onto a piece
 * of [0, 1], and Bernstein basis values over an interval of t. Both are built from outward
 * products and then clamped, because the widening can push a value past limits that the exact
 * value is known to keep. The basis path forms the powers of t and of 1 - t separately and joins
 * them term by term. Out-of-range pieces give no result, while a basis index above 7 is an
 * internal error.
 */
#include "core/interval/gauss16.hpp"

#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"

namespace veltrane::interval {

// Generated with MPFR by the rule's check test, which prints this table when
// it does not match.
const std::array<std::array<std::uint64_t, 2>, 16> kGauss16NodeBits = {{
    {0x3F75B4F66CA1E083, 0x3F75B4F66CA1E084},
    {0x3F9C60A99E906503, 0x3F9C60A99E906504},
    {0x3FB132FF2BAC6DF4, 0x3FB132FF2BAC6DF5},
    {0x3FBF4EE8896E3652, 0x3FBF4EE8896E3653},
    {0x3FC874B732542E90, 0x3FC874B732542E91},
    {0x3FD157ED32DE2C46, 0x3FD157ED32DE2C47},
    {0x3FD6FD1A8CDEE642, 0x3FD6FD1A8CDEE643},
    {0x3FDCF5A853312AC0, 0x3FDCF5A853312AC1},
    {0x3FE1852BD6676A9F, 0x3FE1852BD6676AA0},
    {0x3FE48172B9908CDE, 0x3FE48172B9908CDF},
    {0x3FE754096690E9DC, 0x3FE754096690E9DD},
    {0x3FE9E2D2336AF45B, 0x3FE9E2D2336AF45C},
    {0x3FEC1622EED23935, 0x3FEC1622EED23936},
    {0x3FEDD9A01A8A7241, 0x3FEDD9A01A8A7242},
    {0x3FEF1CFAB30B7CD7, 0x3FEF1CFAB30B7CD8},
    {0x3FEFD4961326BC3E, 0x3FEFD4961326BC3F},
}};
// Entry i equals entry 15 - i and belongs to the node at the same index, so the order of both
// tables must stay in step.
const std::array<std::array<std::uint64_t, 2>, 16> kGauss16WeightBits = {{
    {0x3F8BCDDAB4B7C210, 0x3F8BCDDAB4B7C211},
    {0x3F9FDFB1A2C1265C, 0x3F9FDFB1A2C1265D},
    {0x3FA85C4EE79CC257, 0x3FA85C4EE79CC258},
    {0x3FAFE7AF2BAD3869, 0x3FAFE7AF2BAD386A},
    {0x3FB325F61BCA3CBE, 0x3FB325F61BCA3CBF},
    {0x3FB5A6EBBB5A75FC, 0x3FB5A6EBBB5A75FD},
    {0x3FB75F8C77E0C00F, 0x3FB75F8C77E0C010},
    {0x3FB83FEAE80E4DFB, 0x3FB83FEAE80E4DFC},
    {0x3FB83FEAE80E4DFB, 0x3FB83FEAE80E4DFC},
    {0x3FB75F8C77E0C00F, 0x3FB75F8C77E0C010},
    {0x3FB5A6EBBB5A75FC, 0x3FB5A6EBBB5A75FD},
    {0x3FB325F61BCA3CBE, 0x3FB325F61BCA3CBF},
    {0x3FAFE7AF2BAD3869, 0x3FAFE7AF2BAD386A},
    {0x3FA85C4EE79CC257, 0x3FA85C4EE79CC258},
    {0x3F9FDFB1A2C1265C, 0x3F9FDFB1A2C1265D},
    {0x3F8BCDDAB4B7C210, 0x3F8BCDDAB4B7C211},
}};

namespace {

// These integers are exact in binary64, so they can serve as point enclosures without widening.
constexpr double kBinomial7[8] = {1.0, 7.0, 21.0, 35.0, 35.0, 21.0, 7.0, 1.0};

// A NaN fails both comparisons and passes through, so the later finite_ends tests still see it; an
// infinite value is replaced by a limit.
double clamp(double value, double lower, double upper) noexcept {
  return value < lower ? lower : (upper < value ? upper : value);
}

Enclosure clamp(const Enclosure& value, double lower, double upper) noexcept {
  return {clamp(value.lower, lower, upper), clamp(value.upper, lower, upper)};
}

Enclosure stored(const std::array<std::uint64_t, 2>& bits) {
  return enclosure_checked(base::double_from_bits(bits[0]), base::double_from_bits(bits[1]));
}

// Stepping a zero product down gives a tiny negative number; raising it back keeps the
// non-negative ends that the next product relies on.
Enclosure raised_to_zero(const Enclosure& value) noexcept {
  return {value.lower < 0.0 ? 0.0 : value.lower, value.upper < 0.0 ? 0.0 : value.upper};
}

// x^0 .. x^7 of the x in a non-negative enclosure.
std::array<Enclosure, 8> powers(const Enclosure& x) noexcept {
  std::array<Enclosure, 8> result;
  result[0] = {1.0, 1.0};
  for (std::size_t k = 1; k < 8; ++k) {
    // Keeps powers of zero exactly zero, where the outward step would leave a tiny positive upper
    // end. The zeroth power stays 1 even for x = 0.
    if (x.upper == 0.0 || result[k - 1].upper == 0.0) {
      result[k] = {0.0, 0.0};
    } else {
      result[k] = raised_to_zero(interval_mul_outward(x, result[k - 1]));
    }
  }
  return result;
}

bool finite_ends(const Enclosure& value) noexcept {
  return std::isfinite(value.lower) && std::isfinite(value.upper);
}

}  // namespace

std::optional<Gauss16Node> gauss16_mapped_node(unsigned i, double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b) || i > 15 || !(a < b) || !(a >= 0.0) || !(b <= 1.0)) {
    return std::nullopt;
  }
  const Enclosure x = stored(kGauss16NodeBits[i]);
  const Enclosure w = stored(kGauss16WeightBits[i]);
  const double h = b - a;
  // One step either side of the rounded difference contains the exact b - a. For a = 0 and b = 1
  // the upper end steps above 1 and the clamp brings it back.
  const Enclosure length = clamp(Enclosure{base::next_down(h), base::next_up(h)}, 0.0, 1.0);
  const Enclosure p = interval_mul_outward(x, length);
  const Enclosure shifted = enclosure_outward(p.lower + a, p.upper + a);
  // The exact node lies inside the piece because x lies in (0, 1), so clipping loses nothing and
  // keeps the integrand from being evaluated outside [a, b].
  const Enclosure node{std::fmin(b, std::fmax(a, shifted.lower)),
                       std::fmin(b, std::fmax(a, shifted.upper))};
  const Enclosure weight = clamp(interval_mul_outward(w, length), 0.0, 1.0);
  if (!finite_ends(node) || !finite_ends(weight)) return std::nullopt;
  return Gauss16Node{node, weight};
}

Enclosure nonneg_interval_product(const Enclosure& x, const Enclosure& y) noexcept {
  if (x.upper == 0.0 || y.upper == 0.0) return {0.0, 0.0};
  return raised_to_zero(interval_mul_outward(x, y));
}

Enclosure bernstein7_basis_term(unsigned k, const std::array<Enclosure, 8>& t_powers,
                                const std::array<Enclosure, 8>& complement_powers) {
  base::ensure(k <= 7, "bernstein basis index");
  // Powers of t and 1 - t are treated as independent, so a wide interval gives a loose bound: over
  // [0, 1] with k = 3 the product is about [0, 1], times 35 about [0, 35], clamped to [0, 1]. At
  // the single point t = 0.5 it is 0.125 * 0.0625 * 35 = 0.2734375, slightly widened.
  const Enclosure product = nonneg_interval_product(t_powers[k], complement_powers[7 - k]);
  return clamp(nonneg_interval_product({kBinomial7[k], kBinomial7[k]}, product), 0.0, 1.0);
}

std::optional<std::array<Enclosure, 8>> bernstein7_basis_on_interval(double a, double b) noexcept {
  if (!std::isfinite(a) || !std::isfinite(b) || a < 0.0 || b > 1.0) return std::nullopt;
  const double one_minus_b = 1.0 - b;
  const double one_minus_a = 1.0 - a;
  // 1 - t falls as t rises, so the ends swap: [0.25, 0.5] becomes [0.5, 0.75], one step wider on
  // each side.
  const Enclosure complement = one_minus_a >= one_minus_b ? Enclosure{base::next_down(one_minus_b),
                                                                      base::next_up(one_minus_a)}
                                                          : kWholeLine;
  // At b = 0 the powers of t from the first on are exactly zero, so B_1 to B_7 come out as exactly
  // [0, 0].
  const std::array<Enclosure, 8> t_powers = b == 0.0 ? powers({0.0, 0.0}) : powers({a, b});
  const std::array<Enclosure, 8> complement_powers = powers(clamp(complement, 0.0, 1.0));
  std::array<Enclosure, 8> basis;
  for (unsigned k = 0; k < 8; ++k) {
    basis[k] = bernstein7_basis_term(k, t_powers, complement_powers);
    if (!finite_ends(basis[k])) return std::nullopt;
  }
  return basis;
}

}  // namespace veltrane::interval
