// The halfband decimator against a plain FIR cascade, its edge cases and its
// kernel levels.
#include "core/synth/phase/decimator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/synth/phase/phase_kernels.hpp"
#include "tests/synth/phase/phase_test_levels.hpp"

namespace veltrane::synth {
namespace {

using phase_test::kInf;
using phase_test::kNan;
using phase_test::supported_levels;

bool same_bits(const DecimatorState& a, const DecimatorState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The chain written as plain FIR filters on whole streams: four 63-tap
// halfbands keeping every second output, then the 129-tap final filter
// evaluated at every second sample of the two-times stream.
std::vector<double> cascade(const DecimatorCoefficients& c, std::vector<double> x) {
  std::array<double, 63> g{};
  for (int k = 0; k < 16; ++k) g[2 * k] = g[62 - 2 * k] = c.halfband[k];
  g[31] = 0.5;
  for (int stage = 0; stage < 4; ++stage) {
    std::vector<double> y(x.size() / 2);
    for (std::size_t m = 0; m < y.size(); ++m) {
      double sum = 0.0;
      for (std::size_t j = 0; j < 63; ++j) {
        if (2 * m >= j) sum += g[j] * x[2 * m - j];
      }
      y[m] = sum;
    }
    x = std::move(y);
  }
  std::array<double, 129> h{};
  for (int k = 0; k <= 64; ++k) h[k] = h[128 - k] = c.final[k];
  std::vector<double> out(x.size() / 2);
  for (std::size_t m = 0; m < out.size(); ++m) {
    double sum = 0.0;
    for (std::size_t j = 0; j < 129; ++j) {
      if (2 * m + 1 >= j) sum += h[j] * x[2 * m + 1 - j];
    }
    out[m] = sum;
  }
  return out;
}

std::vector<double> run(DecimatorState& state, const DecimatorCoefficients& c,
                        const std::vector<double>& x) {
  std::vector<double> out;
  for (std::size_t b = 0; b + 32 <= x.size(); b += 32) {
    out.push_back(decimate_block(state, c, std::span<const double, 32>(x.data() + b, 32)));
  }
  return out;
}

TEST(Decimator, EqualsThePlainCascadeAcrossEveryRingWrap) {
  const DecimatorCoefficients c = build_decimator_coefficients();
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  // 300 blocks: the final index wraps twice, the stage indices many times.
  std::vector<double> x(32 * 300);
  for (double& v : x) v = value(random);
  DecimatorState state;
  const std::vector<double> got = run(state, c, x);
  const std::vector<double> expected = cascade(c, x);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t m = 0; m < got.size(); ++m) EXPECT_NEAR(got[m], expected[m], 1e-13) << m;
}

TEST(Decimator, ImpulseResponseIsLinearPhaseAboutItsDelayWithUnitGain) {
  const DecimatorCoefficients c = build_decimator_coefficients();
  // Output m stands for dense sample 32 m + 16 less the chain's delay: an
  // impulse at dense sample 31 puts the centre tap on output 47
  // (32 x 47 + 16 - 31 = 1489).
  std::vector<double> x(32 * 100, 0.0);
  x[31] = 1.0;
  DecimatorState state;
  const std::vector<double> y = run(state, c, x);
  const std::vector<double> exact = cascade(c, x);
  for (std::size_t m = 0; m < y.size(); ++m) EXPECT_NEAR(y[m], exact[m], 1e-16) << m;
  for (int k = 1; k <= 47; ++k) EXPECT_NEAR(y[47 - k], y[47 + k], 1e-16) << k;
  EXPECT_EQ(std::max_element(y.begin(), y.end()) - y.begin(), 47);
  // Each output sees every 32nd tap; the 32 phases together hold them all.
  double dc = 0.0;
  for (int phase = 0; phase < 32; ++phase) {
    std::vector<double> one(32 * 100, 0.0);
    one[phase] = 1.0;
    DecimatorState fresh;
    for (double v : run(fresh, c, one)) dc += v;
  }
  EXPECT_NEAR(dc, 1.0, 1e-12);
}

TEST(Decimator, StopbandIsBelowMinus90DecibelsAboveTheOutputBand) {
  const DecimatorCoefficients c = build_decimator_coefficients();
  // The whole dense impulse response: output m at phase d is tap 32m + 31 - d.
  std::vector<double> taps(32 * 100, 0.0);
  for (int d = 0; d < 32; ++d) {
    std::vector<double> x(32 * 100, 0.0);
    x[d] = 1.0;
    DecimatorState state;
    const std::vector<double> y = run(state, c, x);
    for (std::size_t m = 0; m < y.size(); ++m) {
      const std::size_t n = 32 * m + 31 - d;
      if (n < taps.size()) taps[n] = y[m];
    }
  }
  // Frequencies in cycles per output sample: 0.6 up to the dense Nyquist, 16.
  double worst = 0.0;
  for (double f = 0.6; f <= 16.0; f += 0.0125) {
    std::complex<double> response = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n) {
      response += taps[n] * std::polar(1.0, -2.0 * M_PI * f * n / 32.0);
    }
    worst = std::max(worst, std::abs(response));
  }
  EXPECT_LT(20.0 * std::log10(worst), -90.0);
  std::complex<double> passband = 0.0;
  for (std::size_t n = 0; n < taps.size(); ++n) {
    passband += taps[n] * std::polar(1.0, -2.0 * M_PI * 0.2 * n / 32.0);
  }
  EXPECT_NEAR(std::abs(passband), 1.0, 1e-3);
}

TEST(Decimator, NonFiniteInputsEnterAsZeroAndZerosGiveExactZero) {
  const DecimatorCoefficients c = build_decimator_coefficients();
  std::array<double, 32> nans;
  nans.fill(kNan);
  const std::array<double, 32> zeros{};
  DecimatorState a;
  DecimatorState b;
  for (int block = 0; block < 40; ++block) {
    const double from_nan = decimate_block(a, c, nans);
    const double from_zero = decimate_block(b, c, zeros);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(from_zero), 0u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(from_nan), 0u);
  }
  EXPECT_TRUE(same_bits(a, b));
}

TEST(Decimator, CheckedFormNamesTheFirstNonFiniteValue) {
  const DecimatorCoefficients c = build_decimator_coefficients();
  const double big = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    // Poisons one history so that its stage, and no earlier one, overflows.
    int poisoned_stage;  // -1: the inputs, 4: the final ring
    PhaseReturnStage stage;
  };
  const Case cases[] = {
      {"input", -1, PhaseReturnStage::Input},
      {"halfband 2", 1, PhaseReturnStage::Halfband2},
      {"halfband 3", 2, PhaseReturnStage::Halfband3},
      {"halfband 4", 3, PhaseReturnStage::Halfband4},
      {"final", 4, PhaseReturnStage::FinalReturn},
  };
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const Case& test : cases) {
    DecimatorState state;
    std::array<double, 32> x;
    for (int b = 0; b < 5; ++b) {
      for (double& v : x) v = value(random);
      decimate_block(state, c, x);
    }
    for (double& v : x) v = value(random);
    if (test.poisoned_stage == -1) {
      x[5] = kNan;
      x[20] = kInf;
    } else if (test.poisoned_stage == 4) {
      state.final_ring.fill(big);
    } else {
      state.stages[test.poisoned_stage].even.fill(big);
    }
    DecimatorState copy = state;
    const auto result = decimate_block_checked(copy, c, x);
    ASSERT_FALSE(result.has_value()) << test.name;
    EXPECT_EQ(result.error().stage, test.stage) << test.name;
    EXPECT_EQ(result.error().lane, test.poisoned_stage == -1 ? 5u : 0u) << test.name;
    if (test.poisoned_stage == -1) {
      EXPECT_TRUE(same_bits(copy, state));
    }
  }
  // A finite block gives the unchecked form's value.
  DecimatorState checked;
  DecimatorState plain;
  for (int b = 0; b < 10; ++b) {
    std::array<double, 32> x;
    for (double& v : x) v = value(random);
    const auto result = decimate_block_checked(checked, c, x);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, decimate_block(plain, c, x));
  }
}

TEST(Decimator, EveryLevelGivesTheSameBitsAndContinuesAnother) {
  const DecimatorCoefficients base = build_decimator_coefficients();
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  std::vector<double> x(32 * 400);
  for (double& v : x) v = value(random);
  DecimatorCoefficients c = base;
  c.kernel_level = 0;
  DecimatorState reference_state;
  const std::vector<double> reference = run(reference_state, c, x);
  for (std::uint8_t level : supported_levels()) {
    DecimatorState state;
    std::vector<double> got;
    for (std::size_t b = 0; b < 400; ++b) {
      // Alternate the level mid-stream: states carry over between levels.
      c.kernel_level = (b % 2 == 0) ? level : 0;
      got.push_back(decimate_block(state, c, std::span<const double, 32>(x.data() + 32 * b, 32)));
    }
    for (std::size_t m = 0; m < got.size(); ++m) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[m]), std::bit_cast<std::uint64_t>(reference[m]))
          << "level " << int(level) << " output " << m;
    }
    EXPECT_TRUE(same_bits(state, reference_state));
  }
}

}  // namespace
}  // namespace veltrane::synth
