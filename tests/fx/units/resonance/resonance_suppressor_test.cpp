// The resonance suppressor: the analysis's per-frame work bounds, notches
// that wait for the persistence and cut by the peak's prominence, four slots
// shared among more resonances, the dry and difference paths, the detection
// band rule, reset and its storage.
#include "core/fx/units/resonance/resonance_suppressor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using SuppressorValues = std::array<double, kResonanceValueCount>;

// Descriptor order: low, high, maximum cut, prominence, floor, Q,
// persistence, attack, release, mix, difference.
constexpr SuppressorValues kSuppressorDefaults = {1400, 5800, 10, 9, -48, 14, 18, 7, 100, 1, 0};

ResonanceSuppressor suppressor_at(double rate, SuppressorValues values = kSuppressorDefaults) {
  return resonance_suppressor_new(resonance_analysis_plan(rate), values);
}

// A sum of sines of equal amplitude.
float suppressor_tones(const std::vector<double>& frequencies, double amplitude, std::uint64_t n,
                       double rate = 48000) {
  double sum = 0;
  for (const double f : frequencies) {
    sum += amplitude * std::sin(2 * std::numbers::pi * f * static_cast<double>(n) / rate);
  }
  return static_cast<float>(sum);
}

// 3000 Hz is bin 128 of the 2048-point analysis at 48 kHz.
constexpr double kBinCentred = 3000;

// One second of noise goes straight to the analyzer, so the notches play no part. The work bounds
// are checked for equality, which shows both that no frame exceeds them and that the peak load is
// really reached.
TEST(ResonanceSuppressor, AnalysisWorkStaysWithinItsBoundsEveryFrame) {
  for (const double rate : {48000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    ResonanceSuppressor unit = suppressor_at(rate);
    std::uint64_t analyses = 0, most_copied = 0, most_steps = 0;
    std::uint32_t seed = 7;
    std::array<ResonancePeak, 4> peaks{};
    for (std::uint64_t n = 0; n < static_cast<std::uint64_t>(rate); ++n) {
      seed = seed * 1664525u + 1013904223u;
      const float x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
      analyses += resonance_analyzer_step(*unit.analyzer, x, -x, unit.settings, peaks);
      most_copied = std::max(most_copied, unit.analyzer->last_copied);
      most_steps = std::max(most_steps, unit.analyzer->last_transform_steps);
    }
    const ResonanceAnalysisPlan& plan = unit.analyzer->plan;
    EXPECT_EQ(most_copied, kResonanceCopyPerStep);
    EXPECT_EQ(most_steps, kResonanceTransformBudget);
    // One analysis per hop of N/4 analysis samples after the first N.
    const double hops = (plan.analysis_rate - static_cast<double>(plan.frame_size)) /
                        static_cast<double>(plan.frame_size / 4);
    // The samples after the first full frame, over a quarter frame: at 48 kHz (48000 - 2048) / 512
    // = 89.75. The margin covers the part hop and an analysis still in progress when the second
    // ends.
    EXPECT_NEAR(static_cast<double>(analyses), hops, 1.5);
  }
}

// The frames in which analyses completed, and the first frame with a depth.
struct NotchOnset {
  std::vector<std::uint64_t> analyses;
  // 0 means no cut yet. Frame 0 cannot be a real onset, since an analysis first needs a full frame
  // of samples.
  std::uint64_t first_depth = 0;
};

NotchOnset suppressor_onset(ResonanceSuppressor& unit, std::uint64_t frames) {
  NotchOnset onset;
  for (std::uint64_t n = 0; n < frames; ++n) {
    const float x = suppressor_tones({kBinCentred}, 0.5, n);
    // Read before the frame is processed, so that the step from Transforming back to Idle, which
    // marks a finished analysis, shows within a single call.
    const ResonanceStage before = unit.analyzer->stage;
    resonance_suppressor_process_frame(unit, x, x);
    if (before == ResonanceStage::Transforming && unit.analyzer->stage == ResonanceStage::Idle) {
      onset.analyses.push_back(n);
    }
    if (onset.first_depth == 0 && unit.notches[0].depth > 0) onset.first_depth = n;
  }
  return onset;
}

TEST(ResonanceSuppressor, NotchWaitsForThePersistenceThenCutsByTheProminence) {
  // The hop is 250 / 23.4375 = 10.67 ms: 18 ms persistence is reached at the
  // third analysis that sees the peak, 0 ms at the first.
  struct Case {
    double persistence_ms;
    std::size_t cutting_analysis;
  };
  // The first sighting counts as 0 ms, the second as 10.67 and the third as 21.33, the first to
  // reach 18; hence index 2. With 0 ms the first sighting is enough, index 0.
  for (const Case c : {Case{18, 2}, Case{0, 0}}) {
    SCOPED_TRACE(c.persistence_ms);
    SuppressorValues values = kSuppressorDefaults;
    values[6] = c.persistence_ms;
    ResonanceSuppressor unit = suppressor_at(48000, values);
    const NotchOnset onset = suppressor_onset(unit, 12000);
    ASSERT_GT(onset.analyses.size(), c.cutting_analysis);
    // The frame numbers must match exactly: the depth starts to rise in the same frame in which
    // the deciding analysis ends.
    EXPECT_EQ(onset.first_depth, onset.analyses[c.cutting_analysis]);
    // The target depth is one minus the gain at the notch: the default 10 dB cut gives 1 -
    // 10^(-0.5) = 0.684.
    const ResonanceNotch& notch = unit.notches[0];
    EXPECT_NEAR(notch.tracked, kBinCentred, 1.0);
    // A lone sine stands far above its neighbourhood: the full maximum cut.
    EXPECT_NEAR(notch.target, 1 - std::pow(10.0, -0.05 * 10), 1e-9);
    // One sine must take one slot; the others still track 0, which means they follow nothing.
    for (std::size_t s = 1; s < kResonanceNotchCount; ++s) EXPECT_EQ(unit.notches[s].tracked, 0);
  }
}

TEST(ResonanceSuppressor, SettledNotchTakesTheCutOffTheResonance) {
  ResonanceSuppressor unit = suppressor_at(48000);
  double in_power = 0, out_power = 0;
  for (std::uint64_t n = 0; n < 48000; ++n) {
    const float x = suppressor_tones({kBinCentred}, 0.5, n);
    const auto y = resonance_suppressor_process_frame(unit, x, x);
    // The first 750 ms, far beyond the 18 ms persistence and 7 ms attack, are left out. The
    // remaining 12000 frames hold 750 whole periods of 3000 Hz, so no part period skews the power
    // ratio.
    if (n >= 36000) {
      in_power += double{x} * x;
      out_power += double{y[0]} * y[0];
    }
  }
  EXPECT_NEAR(10 * std::log10(out_power / in_power), -10.0, 0.5);
}

// Four notches hold four resonances; when a fifth appears while one of them
// has gone, the notch that follows nothing is released in 2.5 ms to make
// room, far sooner than the 100 ms release would free it.
TEST(ResonanceSuppressor, FiveResonancesShareFourNotches) {
  const std::vector<double> first = {1500, 2100, 2900, 3900};
  const std::vector<double> second = {2100, 2900, 3900, 5100};
  ResonanceSuppressor unit = suppressor_at(48000);
  for (std::uint64_t n = 0; n < 24000; ++n) {
    const float x = suppressor_tones(first, 0.1, n);
    resonance_suppressor_process_frame(unit, x, x);
  }
  // Depth is counted rather than tracked pitch, so the second half starts with four notches that
  // really cut and none to spare.
  std::size_t cutting = 0;
  for (const ResonanceNotch& notch : unit.notches) cutting += notch.depth > 0.1;
  ASSERT_EQ(cutting, 4u);
  bool released = false;
  std::uint64_t placed = 0;
  // The frame count runs on, so the three tones common to both sets continue without a jump while
  // 1500 Hz stops and 5100 Hz begins.
  for (std::uint64_t n = 24000; n < 48000 && placed == 0; ++n) {
    const float x = suppressor_tones(second, 0.1, n);
    resonance_suppressor_process_frame(unit, x, x);
    for (const ResonanceNotch& notch : unit.notches) {
      // The flag is latched on each frame because a release of 2.5 ms lasts just 120 frames and
      // may be over before the loop ends.
      released = released || notch.release;
      // The 30 Hz margin is a little more than one bin of 23.4 Hz.
      if (std::abs(notch.tracked - 5100) < 30) placed = n - 24000;
    }
  }
  EXPECT_TRUE(released);
  ASSERT_GT(placed, 0u);
  EXPECT_LT(placed, 7200u) << "within 150 ms";
  for (const ResonanceNotch& notch : unit.notches) {
    EXPECT_GT(std::abs(notch.tracked - 1500), 30) << "the gone resonance was let go";
  }
}

TEST(ResonanceSuppressor, DryAndDifferencePaths) {
  SuppressorValues dry = kSuppressorDefaults;
  dry[9] = 0;
  SuppressorValues wet = kSuppressorDefaults;
  SuppressorValues difference = kSuppressorDefaults;
  difference[10] = 1;
  // The three units see the same input and differ in mix or difference alone, so their detection
  // runs alike and the outputs can be compared sample by sample.
  ResonanceSuppressor dry_unit = suppressor_at(48000, dry);
  ResonanceSuppressor wet_unit = suppressor_at(48000, wet);
  ResonanceSuppressor difference_unit = suppressor_at(48000, difference);
  for (std::uint64_t n = 0; n < 24000; ++n) {
    const float l = suppressor_tones({kBinCentred, 440}, 0.3, n);
    const float r = suppressor_tones({4100}, 0.4, n);
    const auto a = resonance_suppressor_process_frame(dry_unit, l, r);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[0]), std::bit_cast<std::uint32_t>(l)) << n;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[1]), std::bit_cast<std::uint32_t>(r)) << n;
    const auto processed = resonance_suppressor_process_frame(wet_unit, l, r);
    const auto removed = resonance_suppressor_process_frame(difference_unit, l, r);
    ASSERT_NEAR(removed[0], l - processed[0], 1e-6f) << n;
    ASSERT_NEAR(removed[1], r - processed[1], 1e-6f) << n;
  }
  // Without a cut the wet path would equal the input and the difference would be 0, and the checks
  // above would pass while showing nothing.
  EXPECT_GT(difference_unit.notches[0].depth, 0.0);
}

TEST(ResonanceSuppressor, DetectionBandKeepsLowBelowHigh) {
  SuppressorValues values = kSuppressorDefaults;
  values[0] = 10000;
  values[1] = 300;
  const ResonanceSuppressor unit = suppressor_at(48000, values);
  // High wins when the two cross: 300 stays, and low is pulled down from 10000 to about 0.944 of
  // it.
  EXPECT_EQ(unit.settings.detection_high_hz, 300.0);
  EXPECT_NEAR(unit.settings.detection_low_hz, 283.2, 0.05);
  EXPECT_EQ(unit.settings.notch_q, 14.0);
}

TEST(ResonanceSuppressor, ResetAndUpdatesAllocateNothingAndQuieten) {
  ResonanceSuppressor unit = suppressor_at(48000);
  std::vector<float> tone(12000);
  // The tone is built before the real-time scope opens, since the vector allocates and the scope
  // covers the rest of the test.
  for (std::uint64_t n = 0; n < tone.size(); ++n) tone[n] = suppressor_tones({kBinCentred}, 0.5, n);
  test::RealTimeScope real_time;
  for (const float x : tone) resonance_suppressor_process_frame(unit, x, x);
  EXPECT_FALSE(resonance_suppressor_is_quiescent(unit));
  SuppressorValues values = kSuppressorDefaults;
  values[8] = 400;
  resonance_suppressor_update(unit, values);
  resonance_suppressor_reset(unit);
  EXPECT_TRUE(resonance_suppressor_is_quiescent(unit));
  EXPECT_EQ(unit.analyzer->stage, ResonanceStage::Idle);
  // After a reset the analyzer waits for a whole frame of 2048 samples again, not for the 512 of a
  // hop.
  EXPECT_EQ(unit.analyzer->hop_countdown, 2048u);
  for (const ResonanceNotch& notch : unit.notches) EXPECT_EQ(notch.tracked, 0);
}

TEST(ResonanceSuppressor, StorageCountsTheAnalyzerAndEachBuffer) {
  struct Case {
    double rate;
    std::uint64_t n;
  };
  // The higher rate uses the shorter frame, so the buffers shrink there rather than grow.
  for (const Case c : {Case{48000, 2048}, Case{192000, 1024}}) {
    const ResonanceAnalysisPlan plan = resonance_analysis_plan(c.rate);
    ASSERT_EQ(plan.frame_size, c.n);
    const fft::FftStorageCounts counts = fft::prepared_fft_storage_counts(c.n);
    // The spectrum takes N/2 + 1 doubles and its prefix sums one more for the leading 0: 1025 and
    // 1026 at N = 2048, or 8200 and 8208 bytes.
    const std::uint64_t bytes = sizeof(ResonanceAnalyzer) + 16 * c.n + 3 * 4 * c.n +
                                8 * (c.n / 2 + 1) + 8 * (c.n / 2 + 2) + 2 * 4 * (c.n - 1) +
                                8 * counts.swap_pairs;
    EXPECT_EQ(resonance_storage_size(plan), (storage::StorageSize{bytes, 10}));
  }
}

}  // namespace
}  // namespace veltrane::fx
