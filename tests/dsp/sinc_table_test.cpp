#include "core/dsp/sinc_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace veltrane::dsp {
namespace {

constexpr long double kTablePi = 3.141592653589793238462643383279502884L;

// I0(x) by its power series, summed until the terms vanish in long double.
long double series_bessel_i0(long double x) {
  const long double q = x * x / 4;
  long double term = 1, sum = 1;
  for (int k = 1; k < 200 && term > sum * 1e-25L; ++k) {
    term *= q / (static_cast<long double>(k) * k);
    sum += term;
  }
  return sum;
}

// Row (level, phase) of the Kaiser-windowed sinc, normalised, in long double.
void reference_row(int level, int phase, long double* out) {
  const long double cutoff = 0.4L / (1.0L + level / 32.0L);
  long double sum = 0;
  for (int k = 0; k < 64; ++k) {
    const long double d = (k - 31) - phase / 512.0L;
    const long double x = d / 32;
    const long double window =
        series_bessel_i0(8.6L * std::sqrt(std::fmax(1 - x * x, 0.0L))) / series_bessel_i0(8.6L);
    const long double sinc =
        d == 0 ? 2 * cutoff : std::sin(2 * kTablePi * cutoff * d) / (kTablePi * d);
    out[k] = sinc * window;
    sum += out[k];
  }
  for (int k = 0; k < 64; ++k) out[k] /= sum;
}

TEST(SincCoefficientTable, HoldsEveryLevelPhaseAndTap) {
  const SincCoefficientTable& table = sinc_coefficient_table();
  EXPECT_EQ(table.values.size(), 1083456u);
  EXPECT_EQ(table.values.size() * sizeof(float), 4333824u);
  EXPECT_EQ(&table, &sinc_coefficient_table());
  EXPECT_EQ(table.row(1, 2), table.values.data() + (513 + 2) * 64);
}

TEST(SincCoefficientTable, EveryRowSumsToOneWithinRounding) {
  const SincCoefficientTable& table = sinc_coefficient_table();
  for (int level = 0; level < kSincLevels; ++level) {
    for (int phase = 0; phase < kSincPhases; ++phase) {
      const float* row = table.row(level, phase);
      long double sum = 0, magnitude = 0;
      for (int k = 0; k < 64; ++k) {
        sum += row[k];
        magnitude += std::fabs(row[k]);
      }
      // Each value is within half an ulp of its exact share.
      ASSERT_LE(std::fabs(sum - 1), magnitude * 0x1p-24L) << level << " " << phase;
    }
  }
}

TEST(SincCoefficientTable, PeakOfLevelZeroPhaseZeroIsAtTap31) {
  const float* row = sinc_coefficient_table().row(0, 0);
  for (int k = 0; k < 64; ++k) {
    if (k != 31) {
      EXPECT_LT(row[k], row[31]) << k;
    }
  }
}

TEST(SincCoefficientTable, MatchesWindowedSincComputedInLongDouble) {
  // Level 32 is the step-2 cutoff of exactly 0.2 cycles per sample.
  const int levels[] = {0, 1, 7, 16, 31, 32};
  const int phases[] = {0, 1, 128, 255, 256, 511, 512};
  const SincCoefficientTable& table = sinc_coefficient_table();
  for (int level : levels) {
    for (int phase : phases) {
      long double expected[64];
      reference_row(level, phase, expected);
      const float* row = table.row(level, phase);
      for (int k = 0; k < 64; ++k) {
        // One binary32 rounding plus the binary64 build's own error.
        const long double tolerance = std::fabs(expected[k]) * 0x1p-23L + 1e-12L;
        ASSERT_NEAR(row[k], expected[k], tolerance) << level << " " << phase << " " << k;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::dsp
