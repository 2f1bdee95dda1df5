/*
 * Recomputes the 16-point Gauss-Legendre rule at 512 bits and holds the stored tables, the mapped
 * nodes and the degree-7 Bernstein enclosures to exact references. legendre16 supplies values and
 * derivatives for the Newton iteration in ReferenceRule, and reference_rule builds that rule once
 * and shares it between tests. enclosing_bits turns its numbers into pairs of adjacent doubles for
 * comparison with the library tables. The Bernstein tests sample intervals and compare with
 * rational values from bernstein_exact.
 */
#include "core/interval/gauss16.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/base/numeric.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::interval {
namespace {

using ref::BigFloat;
using ref::exact;

constexpr double kGaussInf = std::numeric_limits<double>::infinity();
// About 154 decimal digits, which leaves ample room below the 1e-100 tolerances used on the
// reference rule.
constexpr mpfr_prec_t kGaussPrecision = 512;

// P_16 and its derivative at x by the three-term recurrence.
void legendre16(mpfr_srcptr x, mpfr_ptr p, mpfr_ptr dp) {
  BigFloat previous(kGaussPrecision), current(kGaussPrecision), next(kGaussPrecision),
      t(kGaussPrecision);
  // Starts from P_0 = 1 and P_1 = x. The first pass, n = 1, gives 2 P_2 = 3 x^2 - 1; after n = 15,
  // current holds P_16 and previous holds P_15, which the derivative needs.
  mpfr_set_ui(previous.get(), 1, MPFR_RNDN);
  mpfr_set(current.get(), x, MPFR_RNDN);
  for (unsigned n = 1; n < 16; ++n) {
    // (n + 1) P_(n+1) = (2n + 1) x P_n - n P_(n-1)
    mpfr_mul(t.get(), x, current.get(), MPFR_RNDN);
    mpfr_mul_ui(t.get(), t.get(), 2 * n + 1, MPFR_RNDN);
    // next serves as scratch for n P_(n-1) before it receives the new value.
    mpfr_mul_ui(next.get(), previous.get(), n, MPFR_RNDN);
    mpfr_sub(next.get(), t.get(), next.get(), MPFR_RNDN);
    mpfr_div_ui(next.get(), next.get(), n + 1, MPFR_RNDN);
    mpfr_set(previous.get(), current.get(), MPFR_RNDN);
    mpfr_set(current.get(), next.get(), MPFR_RNDN);
  }
  // Written while x is still needed below, so p and x must be different variables.
  mpfr_set(p, current.get(), MPFR_RNDN);
  // P'_16 = 16 (x P_16 - P_15) / (x^2 - 1)
  mpfr_mul(t.get(), x, current.get(), MPFR_RNDN);
  mpfr_sub(t.get(), t.get(), previous.get(), MPFR_RNDN);
  mpfr_mul_ui(t.get(), t.get(), 16, MPFR_RNDN);
  // The denominator vanishes at x = 1 and x = -1, so the derivative formula holds for other
  // arguments; the roots lie strictly between them.
  BigFloat denominator(kGaussPrecision);
  mpfr_sqr(denominator.get(), x, MPFR_RNDN);
  mpfr_sub_ui(denominator.get(), denominator.get(), 1, MPFR_RNDN);
  mpfr_div(dp, t.get(), denominator.get(), MPFR_RNDN);
}

// The rule on [0, 1] at high precision: nodes (1 + t_i)/2 ascending, weights
// w_i / 2, by Newton's method on the Legendre roots.
struct ReferenceRule {
  ReferenceRule() {
    BigFloat pi(kGaussPrecision), x(kGaussPrecision), p(kGaussPrecision), dp(kGaussPrecision),
        step(kGaussPrecision);
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    for (unsigned i = 0; i < 16; ++i) {
      // These raw MPFR numbers own memory that the destructor releases, so a bitwise copy of the
      // struct would release it twice. reference_rule hands out a const reference to one instance.
      mpfr_init2(node[i], kGaussPrecision);
      mpfr_init2(weight[i], kGaussPrecision);
      // Root 15 - i of the descending cosine guess is the i-th ascending one.
      mpfr_set_d(x.get(), -std::cos(M_PI * (i + 0.75) / 16.5), MPFR_RNDN);
      // A fixed count with no convergence test. The guess for i = 0 is about -0.98982 against a
      // root near -0.98940, and since Newton's method roughly doubles the correct digits per step,
      // 512 bits are reached long before 100 steps.
      for (int iteration = 0; iteration < 100; ++iteration) {
        legendre16(x.get(), p.get(), dp.get());
        mpfr_div(step.get(), p.get(), dp.get(), MPFR_RNDN);
        mpfr_sub(x.get(), x.get(), step.get(), MPFR_RNDN);
      }
      // The loop leaves dp at the point before the last correction, so it is evaluated again at
      // the final x for the weight.
      legendre16(x.get(), p.get(), dp.get());
      // w = 2 / ((1 - x^2) P'(x)^2); on [0, 1] half of it.
      BigFloat one_minus(kGaussPrecision);
      mpfr_sqr(one_minus.get(), x.get(), MPFR_RNDN);
      mpfr_ui_sub(one_minus.get(), 1, one_minus.get(), MPFR_RNDN);
      mpfr_sqr(dp.get(), dp.get(), MPFR_RNDN);
      mpfr_mul(dp.get(), dp.get(), one_minus.get(), MPFR_RNDN);
      // The factor 2 of the weight is halved by mapping to [0, 1], which leaves 1 as the
      // numerator.
      mpfr_ui_div(weight[i], 1, dp.get(), MPFR_RNDN);
      // Maps [-1, 1] to [0, 1]: the root near -0.98940 becomes a node near 0.0053.
      mpfr_add_ui(node[i], x.get(), 1, MPFR_RNDN);
      mpfr_div_ui(node[i], node[i], 2, MPFR_RNDN);
    }
  }
  ~ReferenceRule() {
    for (unsigned i = 0; i < 16; ++i) {
      mpfr_clear(node[i]);
      mpfr_clear(weight[i]);
    }
  }
  mpfr_t node[16];
  mpfr_t weight[16];
};

const ReferenceRule& reference_rule() {
  // Built on the first call and kept until the program ends, so the Newton iterations run once
  // however many tests ask for it.
  static const ReferenceRule rule;
  return rule;
}

// The largest binary64 not above the value and the next one above.
std::array<std::uint64_t, 2> enclosing_bits(mpfr_srcptr value) {
  // Rounding toward minus infinity yields the largest double not above the value; rounding to
  // nearest could land above it and leave the value outside the pair.
  const double lower = mpfr_get_d(value, MPFR_RNDD);
  return {base::bits_of(lower), base::bits_of(std::nextafter(lower, kGaussInf))};
}

std::string table_source(const char* name,
                         const std::array<std::array<std::uint64_t, 2>, 16>& bits) {
  std::string text =
      fmt::format("const std::array<std::array<std::uint64_t, 2>, 16> {} = {{{{\n", name);
  for (const auto& pair : bits) {
    text += fmt::format("    {{0x{:016X}, 0x{:016X}}},\n", pair[0], pair[1]);
  }
  // This text does not pass through fmt, so its two braces stay two and match the opening four,
  // which fmt reduces to two.
  return text + "}};\n";
}

// The stored rule is generated here: on a mismatch this prints the table to
// paste into the library.
TEST(Gauss16Rule, StoredBitsEncloseTheLegendreRule) {
  const ReferenceRule& rule = reference_rule();
  std::array<std::array<std::uint64_t, 2>, 16> nodes, weights;
  for (unsigned i = 0; i < 16; ++i) {
    nodes[i] = enclosing_bits(rule.node[i]);
    weights[i] = enclosing_bits(rule.weight[i]);
  }
  EXPECT_EQ(kGauss16NodeBits, nodes) << table_source("kGauss16NodeBits", nodes);
  EXPECT_EQ(kGauss16WeightBits, weights) << table_source("kGauss16WeightBits", weights);

  // The reference itself: P_16 vanishes at the nodes, the weights sum to 1
  // and integrate t^30 exactly (1/31), the rule being exact to degree 31.
  BigFloat sum(kGaussPrecision), moment(kGaussPrecision), power(kGaussPrecision),
      term(kGaussPrecision);
  mpfr_set_zero(sum.get(), 1);
  mpfr_set_zero(moment.get(), 1);
  for (unsigned i = 0; i < 16; ++i) {
    // These sums test the reference independently of the stored tables, so a faulty Newton
    // iteration cannot vouch for itself.
    mpfr_add(sum.get(), sum.get(), rule.weight[i], MPFR_RNDN);
    mpfr_pow_ui(power.get(), rule.node[i], 30, MPFR_RNDN);
    mpfr_mul(term.get(), power.get(), rule.weight[i], MPFR_RNDN);
    mpfr_add(moment.get(), moment.get(), term.get(), MPFR_RNDN);
    if (i > 0) {
      EXPECT_LT(mpfr_cmp(rule.node[i - 1], rule.node[i]), 0);
    }
  }
  mpfr_sub_ui(sum.get(), sum.get(), 1, MPFR_RNDN);
  EXPECT_LT(std::fabs(mpfr_get_d(sum.get(), MPFR_RNDN)), 1e-100);
  // Scaled by 31 so that the expected value is 1 and the same tolerance serves both sums.
  mpfr_mul_ui(moment.get(), moment.get(), 31, MPFR_RNDN);
  mpfr_sub_ui(moment.get(), moment.get(), 1, MPFR_RNDN);
  EXPECT_LT(std::fabs(mpfr_get_d(moment.get(), MPFR_RNDN)), 1e-100);
  // Mirrored weights, as stored.
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(kGauss16WeightBits[i], kGauss16WeightBits[15 - i]);
}

TEST(Gauss16MappedNode, FirstNodeOnTheUnitStep) {
  const auto first = gauss16_mapped_node(0, 0.0, 1.0);
  ASSERT_TRUE(first.has_value());
  EXPECT_NEAR(first->node.lower, 0.0052995325041750, 1e-15);
  EXPECT_NEAR(first->node.upper, 0.0052995325041750, 1e-15);
  EXPECT_NEAR(first->weight.lower, 0.0135762297058770, 1e-15);
  EXPECT_NEAR(first->weight.upper, 0.0135762297058770, 1e-15);
  EXPECT_TRUE(ref::contains(first->node, reference_rule().node[0]));
  EXPECT_TRUE(ref::contains(first->weight, reference_rule().weight[0]));
  // The strict inequality demands an enclosure of positive width, not a single double.
  EXPECT_LT(first->node.lower, first->node.upper);
}

TEST(Gauss16MappedNode, InvalidArgumentsGiveNoResult) {
  const struct {
    unsigned i;
    double a, b;
  } cases[] = {{16, 0.0, 1.0}, {0, 0.5, 0.5},          {0, -0.1, 0.5},      {0, 0.5, 1.1},
               {0, 0.6, 0.5},  {0, std::nan(""), 1.0}, {0, 0.0, kGaussInf}, {0, -kGaussInf, 1.0}};
  for (const auto& c : cases) {
    EXPECT_FALSE(gauss16_mapped_node(c.i, c.a, c.b).has_value()) << c.i << " " << c.a << " " << c.b;
  }
}

TEST(Gauss16MappedNode, NodesAndWeightsEncloseTheMappedRule) {
  std::mt19937_64 rng(16);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::pair<double, double>> pieces = {{0.0, 1.0},    {0.3, 0.31},
                                                   {0.0, 1e-300}, {0.999999, 1.0},
                                                   {0.1, 0.7},    {0.5, std::nextafter(0.5, 1.0)}};
  for (int i = 0; i < 200; ++i) {
    double a = unit(rng), b = unit(rng);
    if (a > b) std::swap(a, b);
    // Equal draws are dropped because a piece without length gives no mapped node.
    if (a < b) pieces.emplace_back(a, b);
  }
  const ReferenceRule& rule = reference_rule();
  BigFloat mapped(kGaussPrecision), length(kGaussPrecision);
  for (const auto& [a, b] : pieces) {
    SCOPED_TRACE(::testing::Message() << "[" << a << ", " << b << "]");
    mpfr_set_d(length.get(), b, MPFR_RNDN);
    mpfr_sub_d(length.get(), length.get(), a, MPFR_RNDN);  // exact at 512 bits
    Enclosure total{0.0, 0.0};
    double previous_lower = -kGaussInf;
    for (unsigned i = 0; i < 16; ++i) {
      const auto node = gauss16_mapped_node(i, a, b);
      ASSERT_TRUE(node.has_value());
      mpfr_mul(mapped.get(), rule.node[i], length.get(), MPFR_RNDN);
      mpfr_add_d(mapped.get(), mapped.get(), a, MPFR_RNDN);
      EXPECT_TRUE(ref::contains(node->node, mapped.get())) << i;
      // Nodes must not leave the piece even by an outward step. In the piece from 0.5 to the next
      // double there is nothing in between, so the enclosure of an inner node has to be exactly
      // the two ends.
      EXPECT_GE(node->node.lower, a);
      EXPECT_LE(node->node.upper, b);
      // Equality is allowed because neighbouring nodes can share a lower end when the piece spans
      // few doubles.
      EXPECT_GE(node->node.lower, previous_lower);
      previous_lower = node->node.lower;
      mpfr_mul(mapped.get(), rule.weight[i], length.get(), MPFR_RNDN);
      EXPECT_TRUE(ref::contains(node->weight, mapped.get())) << i;
      EXPECT_GE(node->weight.lower, 0.0);
      EXPECT_LE(node->weight.upper, 1.0);
      // The reference weights on [0, 1] sum to 1, so the mapped ones sum to b - a, and the outward
      // sum must still contain it.
      total = interval_add_outward(total, node->weight);
    }
    EXPECT_TRUE(ref::contains(total, exact(b) - exact(a))) << total;
  }
}

// B_k(t) exactly for a binary64 t.
mpq_class bernstein_exact(unsigned k, double t) {
  static const unsigned kBinomial[8] = {1, 7, 21, 35, 35, 21, 7, 1};
  const mpq_class x = exact(t);
  const mpq_class complement = 1 - x;
  // For k = 2 this builds 21 x^2 (1 - x)^5, with k factors of x and 7 - k of its complement, all
  // without rounding.
  mpq_class value = kBinomial[k];
  for (unsigned i = 0; i < k; ++i) value *= x;
  for (unsigned i = k; i < 7; ++i) value *= complement;
  return value;
}

TEST(Bernstein7Basis, EnclosesTheExactRangeOverSmallIntervals) {
  std::vector<std::pair<double, double>> intervals = {
      {0.3, 0.31}, {0.0, 1.0}, {0.0, 0.01}, {0.99, 1.0}, {2.0 / 7.0, 2.0 / 7.0},
      {0.27, 0.3}, {0.5, 0.5}};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> width(0.0, 0.05);
  for (int i = 0; i < 200; ++i) {
    const double a = unit(rng);
    // Limited to 1 because the basis function gives no result for an interval reaching beyond it.
    intervals.emplace_back(a, std::fmin(1.0, a + width(rng)));
  }
  for (const auto& [a, b] : intervals) {
    SCOPED_TRACE(::testing::Message() << "[" << a << ", " << b << "]");
    const auto basis = bernstein7_basis_on_interval(a, b);
    ASSERT_TRUE(basis.has_value());
    for (unsigned k = 0; k < 8; ++k) {
      const Enclosure& bk = (*basis)[k];
      EXPECT_GE(bk.lower, 0.0);
      EXPECT_LE(bk.upper, 1.0);
      // Ends, interior samples and the maximum at k/7 when inside.
      std::vector<double> points = {a, b, 0.5 * a + 0.5 * b};
      for (int s = 1; s < 8; ++s) points.push_back(a + (b - a) * s / 8.0);
      // B_k has its maximum at k/7, so the end values alone can miss the upper bound: on [0.27,
      // 0.3], B_2 peaks at 2/7, about 0.2857, inside the interval.
      const double peak = k / 7.0;
      if (peak > a && peak < b) points.push_back(peak);
      for (double t : points) {
        // Rounding can push a computed sample just past an end, where the enclosure makes no
        // promise.
        if (t < a || t > b) continue;
        EXPECT_TRUE(ref::contains(bk, bernstein_exact(k, t)))
            << "k " << k << " t " << t << " " << bk;
      }
    }
  }
}

TEST(Bernstein7Basis, EdgeCases) {
  const auto at_zero = bernstein7_basis_on_interval(0.0, 0.0);
  ASSERT_TRUE(at_zero.has_value());
  EXPECT_TRUE(ref::contains((*at_zero)[0], mpq_class(1)));
  EXPECT_LE((*at_zero)[0].upper, 1.0);
  for (unsigned k = 1; k < 8; ++k) {
    // At t = 0 the terms with k > 0 must be exact zeros. The point t = 1 below is looser: its
    // vanishing terms keep a lower end of zero and a tiny positive upper end under 1e-300.
    EXPECT_TRUE(ref::same_bits((*at_zero)[k], Enclosure{0.0, 0.0})) << k;
  }
  const auto at_one = bernstein7_basis_on_interval(1.0, 1.0);
  ASSERT_TRUE(at_one.has_value());
  EXPECT_TRUE(ref::contains((*at_one)[7], mpq_class(1)));
  for (unsigned k = 0; k < 7; ++k) {
    EXPECT_EQ((*at_one)[k].lower, 0.0) << k;
    EXPECT_GT((*at_one)[k].upper, 0.0) << k;
    EXPECT_LT((*at_one)[k].upper, 1e-300) << k;
  }
  for (const auto& [a, b] : {std::pair{-0.1, 0.5}, std::pair{0.5, 1.5},
                             std::pair{std::nan(""), 0.5}, std::pair{0.0, kGaussInf}}) {
    EXPECT_FALSE(bernstein7_basis_on_interval(a, b).has_value()) << a << " " << b;
  }
  std::array<Enclosure, 8> powers;
  // The powers are plain ones, so the index 8 is the sole reason for the error.
  powers.fill({1.0, 1.0});
  EXPECT_THAT([&] { bernstein7_basis_term(8, powers, powers); },
              veltrane::test::ThrowsInternalError("bernstein basis index"));
}

TEST(Bernstein7Basis, NonNegativeProduct) {
  // An exact zero factor gives an exact zero even against an infinite end, where multiplying the
  // ends would give 0 x infinity, a NaN.
  EXPECT_TRUE(
      ref::same_bits(nonneg_interval_product({0.0, 0.0}, {1.0, kGaussInf}), Enclosure{0.0, 0.0}));
  EXPECT_TRUE(ref::same_bits(nonneg_interval_product({0.5, 2.0}, {0.0, 0.0}), Enclosure{0.0, 0.0}));
  const Enclosure p = nonneg_interval_product({0.0, 2.0}, {0.0, 3.0});
  EXPECT_EQ(p.lower, 0.0);  // raised from the outward step below zero
  EXPECT_EQ(p.upper, std::nextafter(6.0, kGaussInf));
}

TEST(Gauss16, AllocatesNothing) {
  veltrane::test::AllocationCounter counter;
  for (unsigned i = 0; i < 16; ++i) {
    const auto node = gauss16_mapped_node(i, 0.25, 0.5);
    // The node enclosure becomes the interval for the basis. It lies within [0.25, 0.5], so it
    // meets the requirement of staying in [0, 1].
    if (node) (void)bernstein7_basis_on_interval(node->node.lower, node->node.upper);
  }
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::interval
