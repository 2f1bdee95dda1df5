// The amplitude solve's checks and the order-24 remainder of a component's
// expansion against the high-precision tail of the exact series.
#include "core/synth/phase/amplitude_solve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/synth/phase/channels.hpp"
#include "tests/interval/reference.hpp"
#include "tests/synth/phase/source_fixture.hpp"

namespace veltrane::synth {
namespace amplitude_solve_test {

using interval::Enclosure;
using interval::ref::exact;

// Each radius is the larger of the two distances from the midpoint to the ends, rounded outward.
// That makes it the smallest double that is accepted: the check passes with it and fails one ulp
// below. For i = 0 the ends are -0.3 and 0.01, the midpoint is -0.145 and the radius about 0.155.
TEST(RadiiCoverEnclosures, ExactHalfWidthsCoverAndOneUlpLessDoesNot) {
  std::array<Enclosure, 8> enclosures{};
  std::array<double, 8> radii{};
  for (std::size_t i = 0; i < 8; ++i) {
    enclosures[i] = {0.1 * static_cast<double>(i) - 0.3, 0.1 * static_cast<double>(i) + 0.01};
    // The test is sharp to one ulp, so a midpoint rounded in another way could shift the radius
    // enough to change the outcome.
    const double m = 0.5 * enclosures[i].lower + 0.5 * enclosures[i].upper;
    radii[i] = std::max(
        interval::interval_sub_outward({m, m}, {enclosures[i].lower, enclosures[i].lower}).upper,
        interval::interval_sub_outward({enclosures[i].upper, enclosures[i].upper}, {m, m}).upper);
  }
  EXPECT_TRUE(radii_cover_enclosures(enclosures, radii));
  for (std::size_t i = 0; i < 8; ++i) {
    // Starting from a fresh copy keeps the other seven radii large enough, so a refusal points at
    // entry i.
    auto short_one = radii;
    short_one[i] = std::nextafter(short_one[i], 0.0);
    EXPECT_FALSE(radii_cover_enclosures(enclosures, short_one)) << i;
  }
  auto infinite = enclosures;
  infinite[4].upper = std::numeric_limits<double>::infinity();
  radii[4] = std::numeric_limits<double>::infinity();
  // An infinite end is refused even though the matching radius is infinite too.
  EXPECT_FALSE(radii_cover_enclosures(infinite, radii));
  // A NaN bound turns into an infinite interval, a finite one keeps its value, and the entry after
  // the two given reads as 0.
  const auto profile = profile_bound_intervals({std::nan(""), 2.0});
  EXPECT_TRUE(std::isinf(profile[0].lower) && std::isinf(profile[0].upper));
  EXPECT_EQ(profile[1].lower, 2.0);
  EXPECT_EQ(profile[2].upper, 0.0);
}

TEST(SolveMixtureAmplitude, SeriesOfAnotherCellGiveNothing) {
  IntervalCell cell;
  cell.lower = 0.25;
  cell.upper = 0.5;
  cell.midpoint = 0.375;
  cell.half_width = 0.125;
  cell.lower_normalized = {-1.0, -1.0};
  cell.upper_normalized = {1.0, 1.0};
  cell.expansions[1][0] = {1.0, 1.0};
  // The copy holds the same values as the cell, so the refusal below can only come from which cell
  // object the table was prepared for. The projection belongs to the first cell.
  IntervalCell other = cell;
  PowerRows rows{};
  const auto projection = prepare_finite_taylor_projection(cell, rows);
  ASSERT_TRUE(projection.has_value());
  interval::CellPolynomial table_cell{};
  table_cell.c[0] = 0.5;
  const auto table = prepare_table_phase(other, &table_cell, 64, 0, {}, 0);
  ASSERT_TRUE(table.has_value());
  EXPECT_FALSE(solve_mixture_amplitude(cell, *table, *projection, nullptr));
  // The panel's own series: a constant table and a constant amplitude.
  const auto own = prepare_table_phase(cell, &table_cell, 64, 0, {}, 0);
  ASSERT_TRUE(own.has_value());
  const auto moments = solve_mixture_amplitude(cell, *own, *projection, nullptr);
  ASSERT_TRUE(moments.has_value());
  EXPECT_TRUE(moments->valid);
}

// With 192 bits against the 53 of a double, rounding in the reference series stays far below the
// quantities compared.
constexpr mpfr_prec_t kBits = 192;

// The exact Taylor coefficients F_0 .. F_(n-1) in u of A(u) f(phi(u)), with
// f the harmonic sum of `harmonics` and the point series phi and A given
// exactly; exp(2 pi i k phi) by the recurrence g' = h' g, in MPFR.
void exact_series(const std::vector<double>& phase, const std::vector<double>& amplitude,
                  const std::vector<interval::HarmonicCoefficient>& harmonics, std::size_t n,
                  std::vector<mpfr_t>& out) {
  // The caller must pass n initialised elements in out, with n at least 1, and clears them
  // afterwards. Of the scratch values, c first holds products in the recurrence and later the
  // cosine.
  mpfr_t pi, t, re, im, c, s, gr, gi;
  for (mpfr_ptr x : {pi, t, re, im, c, s, gr, gi}) mpfr_init2(x, kBits);
  mpfr_const_pi(pi, MPFR_RNDN);
  std::vector<mpfr_t> series_re(n), series_im(n), f(n);
  for (std::size_t k = 0; k < n; ++k) {
    // The argument list is variadic and ends at a null pointer, which has to be cast to mpfr_ptr
    // to be passed with the right type.
    mpfr_inits2(kBits, series_re[k], series_im[k], f[k], static_cast<mpfr_ptr>(nullptr));
    // A freshly initialised MPFR number is NaN, so the sums over harmonics must be set to zero
    // before anything is added.
    mpfr_set_zero(f[k], 1);
  }
  for (std::size_t h = 0; h < harmonics.size(); ++h) {
    // Entry 0 of the list is harmonic 1; there is no constant term.
    const double order = static_cast<double>(h + 1);
    // g = exp(i 2 pi order s(u)), s without its constant term.
    mpfr_set_ui(series_re[0], 1, MPFR_RNDN);
    mpfr_set_zero(series_im[0], 1);
    // Comparing coefficients in g' = h' g gives k g_k as the sum of j h_j g_(k-j), which needs
    // just the earlier g, so k must ascend. Since h_j is purely imaginary, its product with a + ib
    // adds -tb to the real part and ta to the imaginary part. For order 1 and phase[1] = 0.02, g_1
    // is 2 pi 0.02 i, about 0.126 i.
    for (std::size_t k = 1; k < n; ++k) {
      mpfr_set_zero(gr, 1);
      mpfr_set_zero(gi, 1);
      for (std::size_t j = 1; j <= k && j < phase.size(); ++j) {
        // j h_j with h_j = i 2 pi order phi_j.
        mpfr_mul_d(t, pi, 2.0 * order * phase[j] * static_cast<double>(j), MPFR_RNDN);
        mpfr_mul(c, t, series_im[k - j], MPFR_RNDN);
        mpfr_sub(gr, gr, c, MPFR_RNDN);
        mpfr_mul(c, t, series_re[k - j], MPFR_RNDN);
        mpfr_add(gi, gi, c, MPFR_RNDN);
      }
      mpfr_div_ui(series_re[k], gr, k, MPFR_RNDN);
      mpfr_div_ui(series_im[k], gi, k, MPFR_RNDN);
    }
    // 2 Re(c_h e^(i 2 pi order phi_0) g).
    mpfr_mul_d(t, pi, 2.0 * order, MPFR_RNDN);
    mpfr_mul_d(t, t, phase[0], MPFR_RNDN);
    mpfr_sin_cos(s, c, t, MPFR_RNDN);
    mpfr_mul_d(re, c, harmonics[h].re, MPFR_RNDN);
    mpfr_mul_d(t, s, harmonics[h].im, MPFR_RNDN);
    mpfr_sub(re, re, t, MPFR_RNDN);
    mpfr_mul_d(im, s, harmonics[h].re, MPFR_RNDN);
    mpfr_mul_d(t, c, harmonics[h].im, MPFR_RNDN);
    mpfr_add(im, im, t, MPFR_RNDN);
    for (std::size_t k = 0; k < n; ++k) {
      mpfr_mul(t, re, series_re[k], MPFR_RNDN);
      // This overwrites the cosine, which is no longer needed once re and im hold the rotated
      // coefficient.
      mpfr_mul(c, im, series_im[k], MPFR_RNDN);
      mpfr_sub(t, t, c, MPFR_RNDN);
      mpfr_mul_ui(t, t, 2, MPFR_RNDN);
      mpfr_add(f[k], f[k], t, MPFR_RNDN);
    }
  }
  // Multiplying by the amplitude is a convolution of coefficients. With amplitude {0.75, -0.125},
  // F_k is 0.75 f_k - 0.125 f_(k-1).
  for (std::size_t k = 0; k < n; ++k) {
    mpfr_set_zero(out[k], 1);
    for (std::size_t j = 0; j <= k && j < amplitude.size(); ++j) {
      mpfr_mul_d(t, f[k - j], amplitude[j], MPFR_RNDN);
      mpfr_add(out[k], out[k], t, MPFR_RNDN);
    }
  }
  for (std::size_t k = 0; k < n; ++k)
    mpfr_clears(series_re[k], series_im[k], f[k], static_cast<mpfr_ptr>(nullptr));
  for (mpfr_ptr x : {pi, t, re, im, c, s, gr, gi}) mpfr_clear(x);
}

// The largest |sum over k >= 24 of F_k u^k| over sample points of |u| <= r.
double tail_maximum(const std::vector<mpfr_t>& coefficients, double r) {
  // Samples 17 evenly spaced points, both ends included. Sampling can miss the peak but not exceed
  // it, so a valid bound on the tail may not fall below this result.
  mpfr_t sum, power, term;
  mpfr_inits2(kBits, sum, power, term, static_cast<mpfr_ptr>(nullptr));
  double largest = 0.0;
  for (int i = -8; i <= 8; ++i) {
    const double u = r * i / 8.0;
    mpfr_set_zero(sum, 1);
    // The running power starts at u^24 and gains one factor of u per term, in step with k.
    mpfr_set_d(power, u, MPFR_RNDN);
    mpfr_pow_ui(power, power, 24, MPFR_RNDN);
    for (std::size_t k = 24; k < coefficients.size(); ++k) {
      mpfr_mul(term, coefficients[k], power, MPFR_RNDN);
      mpfr_add(sum, sum, term, MPFR_RNDN);
      mpfr_mul_d(power, power, u, MPFR_RNDN);
    }
    largest = std::max(largest, std::abs(mpfr_get_d(sum, MPFR_RNDU)));
  }
  mpfr_clears(sum, power, term, static_cast<mpfr_ptr>(nullptr));
  return largest;
}

// Both routes are held to the same one-sided test: the bound must be at least the sampled tail. A
// bound that is far too large would still pass.
TEST(AnchorRemainderBound, CoversTheExactTailBeyondOrder24ByBothRoutes) {
  const std::vector<interval::HarmonicCoefficient> harmonics{
      {0.25, -0.125}, {0.0, 0.1}, {0.05, 0.02}, {-0.03, 0.01}};
  const auto table = interval::prepare_harmonic_taylor_table(8, 8 * 384, std::nullopt);
  const auto model = interval::taylor_preparation(harmonics, table, harmonics.size(), 0);
  ASSERT_EQ(model.state, interval::TaylorModelState::General);
  MixtureComponentProfile profile = component_profile(model);
  struct Case {
    const char* name;
    std::vector<double> phase;  // in u over the panel
    double reach;
  };
  const Case cases[] = {
      {"slow ramp", {0.3, 0.02}, 1.0},
      {"curved phase", {0.7, 0.05, 0.01, -0.004}, 1.0},
      {"fast ramp", {0.1, 0.2, 0.003}, 1.0},
      {"half reach", {0.45, 0.3, -0.02}, 0.5},
  };
  for (const Case& c : cases) {
    IntervalCell cell;
    // The reach limits u within the panel. At reach 0.5 the first tail term is already scaled by
    // 2^-24, about 6e-8, so the bound is tried against a much smaller tail.
    cell.lower_normalized = {-c.reach, -c.reach};
    cell.upper_normalized = {c.reach, c.reach};
    // Equal ends make each enclosure a single point, so the bound and the reference series
    // describe the same phase.
    for (std::size_t k = 0; k < c.phase.size(); ++k)
      cell.expansions[0][k] = {c.phase[k], c.phase[k]};
    PackedPolynomialSet packed;
    packed.count = 1;
    // Degree 1 has to match the two amplitude coefficients given to the reference series below.
    packed.orders[0] = 1;
    packed.arrays[0][0] = {0.75, 0.75};
    packed.arrays[0][1] = {-0.125, -0.125};
    // With 120 coefficients the reference tail runs over orders 24 to 119.
    std::vector<mpfr_t> exact_coefficients(120);
    for (auto& x : exact_coefficients) mpfr_init2(x, kBits);
    exact_series(c.phase, {0.75, -0.125}, harmonics, exact_coefficients.size(), exact_coefficients);
    const double tail = tail_maximum(exact_coefficients, c.reach);
    for (auto& x : exact_coefficients) mpfr_clear(x);

    // The Cauchy route, from the coefficient list.
    const auto cauchy = anchor_remainder_bound(cell, profile, packed, {}, 0, nullptr,
                                               std::span<const Enclosure>(cell.expansions[0]));
    ASSERT_TRUE(cauchy.has_value()) << c.name;
    EXPECT_GE(*cauchy, tail) << c.name;
    // With the caches of an interval run the bound is the same.
    interval::CauchyPhasePlan plan = interval::make_cauchy_phase_plan(cell.expansions[0]);
    interval::TailPowerCache powers;
    // The completion points at the plan and the power cache, so both must outlive the calls that
    // use it.
    const WholeIntervalCompletion completion{&plan, &powers};
    const auto cached = anchor_remainder_bound(cell, profile, packed, {}, 0, &completion,
                                               std::span<const Enclosure>(cell.expansions[0]));
    ASSERT_TRUE(cached.has_value()) << c.name;
    // Exact equality is intended: caching may save work but may not change a single bit of the
    // bound.
    EXPECT_EQ(*cached, *cauchy) << c.name;
  }

  // The majorant route, when the Cauchy route does not apply (a harmonic
  // beyond its range): the channels re-expanded over a panel of a source
  // whose phase is 0.25 + 3 t + 2 t^2 cycles, chosen so that the panel's
  // expansion is exact in binary64.
  DerivativeBundle bundle;
  bundle.channels = {test_support::polynomial_of({{0.25, 0.25}, {3.0, 3.0}, {2.0, 2.0}}),
                     test_support::polynomial_of({{0.75, 0.75}}),
                     test_support::polynomial_of({{440.0, 440.0}}),
                     test_support::polynomial_of({{0.5, 0.5}})};
  test_support::SourceFixture fixture(bundle);
  IntervalCell cell;
  cell.channels = fixture.source.channels;
  cell.bases = fixture.source.bases;
  cell.projection = fixture.source.projection;
  cell.interval_index = 16;
  cell.lower = 0.5;
  cell.upper = 0.625;
  cell.midpoint = 0.5625;
  cell.half_width = 0.0625;
  cell.lower_normalized = {-1.0, -1.0};
  cell.upper_normalized = {1.0, 1.0};
  const auto expansions =
      channel_expansions_in_cell(fixture.source, 16, 0.5625, 0.5625, 0.0625, true);
  ASSERT_TRUE(expansions.has_value());
  cell.expansions = *expansions;
  // Interval 16 of 32 at offset 0.5625 lies at t = 0.5625 / 32 = 9/512 once 0.5 is subtracted, and
  // the half width becomes h = 1/512.
  const double t = 16.5625 / 32.0 - 0.5;
  const double h = 0.0625 / 32.0;
  // Putting t + h u into 0.25 + 3 t + 2 t^2 and collecting powers of u gives these three
  // coefficients. The last is 2 / 512^2 = 2^-17.
  const std::vector<double> phase{0.25 + 3.0 * t + 2.0 * t * t, (3.0 + 4.0 * t) * h, 2.0 * h * h};
  for (std::size_t k = 0; k < phase.size(); ++k) {
    // If the re-expanded channel missed these values, the bound and the tail would belong to
    // different phases and comparing them would mean nothing.
    ASSERT_TRUE(interval::ref::contains(cell.expansions[0][k], exact(phase[k]))) << k;
  }
  PackedPolynomialSet packed;
  packed.count = 1;
  packed.arrays[0][0] = {0.75, 0.75};
  MixtureComponentProfile beyond = profile;
  // Just the stated highest harmonic changes, to 2^53 + 2, which forces the other route. The
  // reference can go on using the same four harmonics.
  beyond.highest_harmonic = (std::uint64_t{1} << 53) + 2;
  std::vector<mpfr_t> exact_coefficients(120);
  for (auto& x : exact_coefficients) mpfr_init2(x, kBits);
  exact_series(phase, {0.75}, harmonics, exact_coefficients.size(), exact_coefficients);
  const double tail = tail_maximum(exact_coefficients, 1.0);
  for (auto& x : exact_coefficients) mpfr_clear(x);
  const auto majorant = anchor_remainder_bound(cell, beyond, packed, {}, 0, nullptr,
                                               std::span<const Enclosure>(cell.expansions[0]));
  ASSERT_TRUE(majorant.has_value());
  EXPECT_GE(*majorant, tail);
}

}  // namespace amplitude_solve_test
}  // namespace veltrane::synth
