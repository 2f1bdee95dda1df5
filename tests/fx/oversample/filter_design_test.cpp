/*
 * Checks the 79-tap low-pass and the 24-coefficient half-band design tap by tap against references
 * worked out in long double. bessel_i0 supplies the window values, the two precise functions each
 * build one reference tap, and ulps_apart turns the gap into binary32 steps that the tests hold to
 * one shared limit. Symmetry and DC gain are tested beside this, and partial ranges from
 * kaiser_sinc_taps must equal the full design's taps.
 */
#include "core/fx/oversample/filter_design.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/fx/kernels/kaiser_sinc.hpp"

namespace veltrane::fx {
namespace {

// I0 summed in long double until the terms no longer matter.
long double bessel_i0(long double x) {
  long double sum = 1.0L;
  long double term = 1.0L;
  for (int k = 1; k < 200; ++k) {
    const long double ratio = x / (2.0L * k);
    // Builds the k-th term, (x/2)^(2k) / (k!)^2, from the one before, so no factorial is formed.
    // For x = 0 the first term is 0, the loop ends at once and the result is 1.
    term *= ratio * ratio;
    sum += term;
    if (term < sum * 1e-30L) break;
  }
  return sum;
}

// Distance in binary32 steps between a tap and the precise value.
double ulps_apart(float tap, long double precise) {
  const float nearest = static_cast<float>(precise);
  // The gap to the next float above sets the unit, so a correctly rounded tap scores about 0.5 at
  // most.
  const float step = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
  return static_cast<double>(std::fabs(static_cast<long double>(tap) - precise) / step);
}

// The designs round their sine and window arguments to binary32 by
// definition; everything after that is computed here without rounding.
long double precise_lowpass_tap(int position) {
  const float t = static_cast<float>(position - 39);
  // The formula would divide 0 by 0 at the centre, so its limit is returned: 1.3665929 / 3.1415927
  // = 0.435.
  if (t == 0.0f) return 0.435L;
  const float argument = 1.3665929f * t;
  const long double ideal =
      std::sin(static_cast<long double>(argument)) / (static_cast<long double>(3.1415927f) * t);
  const float ratio = t / 39.0f;
  const float window_argument = 7.0f * std::sqrt(std::max(0.0f, 1.0f - ratio * ratio));
  return ideal * bessel_i0(window_argument) / bessel_i0(7.0L);
}

long double precise_halfband_tap(int j) {
  // Takes the odd numbers from -23 to 23, so it is never 0 and needs no centre case; j = 11 gives
  // -1 and an ideal value near 0.318.
  const float e = static_cast<float>(2 * j - 23);
  const float argument = e * 1.5707964f;
  const long double ideal =
      std::sin(static_cast<long double>(argument)) / (static_cast<long double>(3.1415927f) * e);
  const float ratio = e / 23.0f;
  const float window_argument = 8.0f * std::sqrt(std::max(0.0f, 1.0f - ratio * ratio));
  return ideal * bessel_i0(window_argument) / bessel_i0(8.0L);
}

constexpr double kUlpTolerance = 4.0;

TEST(KaiserLowpass, SymmetricWithTheCutoffAtTheCentre) {
  const auto taps = design_kaiser_lowpass_79();
  EXPECT_EQ(taps[39], 0.435f);
  for (std::size_t i = 0; i < taps.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(taps[i]), std::bit_cast<std::uint32_t>(taps[78 - i]))
        << i;
  }
}

TEST(KaiserLowpass, TapsAreWithinAFewStepsOfAPreciseDesign) {
  const auto taps = design_kaiser_lowpass_79();
  for (int i = 0; i < 79; ++i) {
    EXPECT_LE(ulps_apart(taps[i], precise_lowpass_tap(i)), kUlpTolerance) << "tap " << i;
  }
  // A low-pass: the taps sum to nearly unity gain at DC.
  long double sum = 0.0L;
  for (const float tap : taps) sum += tap;
  EXPECT_NEAR(static_cast<double>(sum), 1.0, 2e-3);
}

TEST(KaiserLowpass, ARangeGivesTheSameTapsAndWritesOnlyWhatFits) {
  const auto full = design_kaiser_lowpass_79();
  const float norm = kaiser_sinc_norm();
  EXPECT_EQ(norm, static_cast<float>(bessel_i0(7.0L)));

  std::array<float, 20> part{};
  ASSERT_EQ(kaiser_sinc_taps(5, 25, 39.0f, norm, part), 20u);
  for (std::size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i], full[5 + i]) << i;

  std::array<float, 4> small{};
  // The range holds 49 taps but the span only 4, so taps 30 to 33 are written.
  EXPECT_EQ(kaiser_sinc_taps(30, 79, 39.0f, norm, small), 4u);
  EXPECT_EQ(small[3], full[33]);
  EXPECT_EQ(kaiser_sinc_taps(10, 10, 39.0f, norm, small), 0u);
  EXPECT_EQ(kaiser_sinc_taps(12, 10, 39.0f, norm, small), 0u);
}

TEST(HalfbandDesign, SymmetricAndWithinAFewStepsOfAPreciseDesign) {
  const auto h = design_halfband_kaiser_24();
  long double sum = 0.0L;
  for (int j = 0; j < 24; ++j) {
    EXPECT_EQ(h[j], h[23 - j]) << j;
    EXPECT_LE(ulps_apart(h[j], precise_halfband_tap(j)), kUlpTolerance) << "coefficient " << j;
    sum += h[j];
  }
  // With the implied centre of 0.5, unity gain at DC.
  EXPECT_NEAR(static_cast<double>(sum + 0.5L), 1.0, 1e-4);
}

}  // namespace
}  // namespace veltrane::fx
