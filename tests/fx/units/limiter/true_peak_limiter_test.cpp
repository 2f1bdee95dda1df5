/*
 * Checks the limiter from its parts up to its audible promise: the interpolation table and the
 * settings clean-up first, then delay, linking and release, then the reconstructed peak of whole
 * signals, bit equality across vector levels and the trim glide. The tests build a unit from a set
 * of named values, feed it frame by frame, and read both the returned pair and the unit's own
 * gains and trim. Output lags input by 384 frames, so a test has to run that much further before
 * an input shows in what comes out.
 */
#include "core/fx/units/limiter/true_peak_limiter.hpp"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/fx/units/limiter/true_peak_sums.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

constexpr float kLimiterRate = 48000;

// Settings order: trim, ceiling, release, hold, program release, transient
// link, release link, contour.
struct LimiterValues {
  // Tests override single fields with designated initialisers, which C++ accepts only in
  // declaration order, so moving a field here can stop those calls from compiling. The fields left
  // out keep these defaults.
  float trim = 0, ceiling = -1, release = 75, hold = 0, program = 0.35f, transient_link = 1,
        release_link = 1, contour = 0.65f;
  // The limiter takes its settings by position, so this list must stay in step with the settings
  // order whatever the field order above is.
  std::array<float, kTruePeakValueCount> array() const {
    return {trim, ceiling, release, hold, program, transient_link, release_link, contour};
  }
};

TruePeakLimiter make_limiter(const LimiterValues& values) {
  return true_peak_limiter_new(kLimiterRate, values.array());
}

// An independent reconstruction: 32 times oversampling with a Hann-windowed
// sinc of 2 x 96 taps, its largest magnitude (the signal starts and ends in
// silence).
double true_peak_of(const std::vector<float>& x) {
  constexpr int kFactor = 32;
  constexpr int kHalf = 96;
  // One row per fraction of a frame. Row s estimates the signal at n - s/32: row 0 gives x[n]
  // itself, since t is 0 at k = 95 and a whole number elsewhere, where the sinc vanishes.
  std::array<std::array<double, 2 * kHalf>, kFactor> taps{};
  for (int s = 0; s < kFactor; ++s) {
    for (int k = 0; k < 2 * kHalf; ++k) {
      const double t = (k - kHalf + 1) - static_cast<double>(s) / kFactor;
      const double sinc = t == 0 ? 1 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
      // The window reaches zero at |t| = 96. The offsets run from -95 - 31/32 to 96, so no tap
      // falls outside its single raised hump.
      const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * t / kHalf);
      taps[s][k] = sinc * w;
    }
  }
  double peak = 0;
  // The sum reads x[n - 96] to x[n + 95], so these bounds keep it inside the signal. The first and
  // last 96 frames are never centred on, and a signal of 192 frames or fewer gives a peak of 0.
  for (std::size_t n = kHalf; n + kHalf < x.size(); ++n) {
    for (int s = 0; s < kFactor; ++s) {
      double sum = 0;
      for (int k = 0; k < 2 * kHalf; ++k) sum += taps[s][k] * x[n + kHalf - 1 - k];
      peak = std::max(peak, std::fabs(sum));
    }
  }
  return peak;
}

TEST(TruePeakTable, PhasesAreNormalisedInterpolators) {
  const TruePeakTable& table = true_peak_table();
  EXPECT_EQ(&table, &true_peak_table());  // built once, shared
  for (std::size_t k = 0; k < kTruePeakTaps; ++k) {
    // Phase 0 must hand back the stored sample unchanged, so its only non-zero tap is number 64.
    EXPECT_EQ(table.at(k, 0), k == 64 ? 1.0f : 0.0f) << k;
  }
  for (std::size_t phase = 1; phase < kTruePeakPhases; ++phase) {
    double sum = 0;
    for (std::size_t k = 0; k < kTruePeakTaps; ++k) sum += table.at(k, phase);
    // A sum of 1 in each phase keeps a constant signal at its level. A phase that summed higher
    // would overstate peaks, one that summed lower would miss them.
    EXPECT_NEAR(sum, 1.0, 1e-6) << phase;
  }
  // A sine sampled at half-frame offsets comes back through phase 4.
  std::array<LimiterEntry, kTruePeakTaps> entries{};
  for (std::size_t k = 0; k < kTruePeakTaps; ++k) {
    entries[k][0] = static_cast<float>(std::sin(0.3 * static_cast<double>(k)));
  }
  double phase4 = 0;
  for (std::size_t k = 0; k < kTruePeakTaps; ++k) phase4 += table.at(k, 4) * entries[k][0];
  // Tap 64 at phase 4 lands half a frame earlier, at 63.5, which fixes the direction in which
  // phases count as well as their accuracy.
  EXPECT_NEAR(phase4, std::sin(0.3 * 63.5), 1e-3);
  // The gain sits a little under the nominal ceiling: -1 dB is 0.8913, and times the 0.98078525
  // expected at 0 dB that makes about 0.8741.
  EXPECT_NEAR(true_peak_ceiling_gain(-1), 0.8742, 1e-4);
  EXPECT_NEAR(true_peak_ceiling_gain(0), 0.98078525, 1e-7);
}

TEST(TruePeakLimiter, SettingsOrderFallbacksAndShape) {
  const std::array<double, 8> descriptor = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto ordered = true_peak_settings_values(descriptor);
  // The descriptor holds the contour sixth, while the settings want it last, so the two links move
  // up one place: 6 goes to the end and 7 and 8 step forward.
  EXPECT_EQ(ordered, (std::array<float, 8>{1, 2, 3, 4, 5, 7, 8, 6}));
  const float nan = std::nanf("");
  // NaN takes the setting's default, 0 for trim and hold, 1 for the transient link, 0.65 for the
  // contour. Numbers out of range go to the nearest limit: ceiling 5 to 0, release 2000 to 1000,
  // program release -1 to 0, release link 2 to 1.
  const std::array<float, 8> odd = {nan, 5, 2000, nan, -1, nan, 2, nan};
  const TruePeakSettings s = sanitize_true_peak_settings(odd);
  EXPECT_EQ(s, (TruePeakSettings{0, 0, 1000, 0, 0, 1, 1, 0.65f}));
  EXPECT_THAT([] { true_peak_limiter_new(48000, std::array<float, 7>{}); },
              test::ThrowsInternalError("limiter descriptor shape"));
}

TEST(TruePeakLimiter, LatencyAndSilence) {
  TruePeakLimiter unit = make_limiter({});
  EXPECT_TRUE(true_peak_limiter_is_quiescent(unit));
  for (int n = 0; n < 384; ++n) {
    // Only the very first frame is 0.5 on the left, so the check after the loop can tell it from
    // its neighbours and pin the delay to exactly 384 frames.
    const auto out = true_peak_limiter_process_frame(unit, n == 0 ? 0.5f : 0.25f, -0.25f);
    ASSERT_EQ(out[0], 0.0f) << n;
    ASSERT_EQ(out[1], 0.0f) << n;
  }
  const auto first = true_peak_limiter_process_frame(unit, 0, 0);
  // Exact equality holds because the input stays under the ceiling: the gain must be 1 and leave
  // the bits alone.
  EXPECT_EQ(first[0], 0.5f);
  EXPECT_EQ(first[1], -0.25f);
  // With the call above this makes 383 silent frames, one short of the delay, so the last 0.25 is
  // still inside. The next frame plays it out, and only then may the unit report quiescence.
  for (int n = 0; n < 382; ++n) true_peak_limiter_process_frame(unit, 0, 0);
  EXPECT_FALSE(true_peak_limiter_is_quiescent(unit));
  true_peak_limiter_process_frame(unit, 0, 0);
  EXPECT_TRUE(true_peak_limiter_is_quiescent(unit));
  for (int n = 0; n < 1000; ++n) {
    const auto out = true_peak_limiter_process_frame(unit, 0, 0);
    ASSERT_EQ(out[0], 0.0f);
  }
}

// Loud left, quiet right, then silence: the gains follow the links, then
// release back to exactly 1.
TEST(TruePeakLimiter, LinksAndRelease) {
  struct Case {
    float transient_link;
    bool right_follows;
  };
  for (const Case& c : {Case{1, true}, Case{0, false}}) {
    TruePeakLimiter unit = make_limiter({.transient_link = c.transient_link});
    for (int n = 0; n < 4800; ++n) true_peak_limiter_process_frame(unit, 2.0f, 0.1f);
    // A level of 2.0 under a ceiling gain near 0.874 needs a gain of about 0.437.
    EXPECT_LT(unit.gains[0], 0.5f);
    if (c.right_follows) {
      EXPECT_FLOAT_EQ(unit.gains[1], unit.gains[0]);
    } else {
      // Unlinked, the right channel at 0.1 never nears the ceiling, so its gain must not have
      // moved at all.
      EXPECT_EQ(unit.gains[1], 1.0f);
    }
  }
  // Hold 0, program release 0: 1 - gain shrinks by exp(-block / release)
  // per block.
  TruePeakLimiter unit = make_limiter({.program = 0});
  for (int n = 0; n < 4800; ++n) true_peak_limiter_process_frame(unit, 2.0f, 2.0f);
  // The loud frames need 384 frames to leave the delay line. Waiting 512 makes sure that the
  // release is under way before it is measured.
  for (int n = 0; n < 512; ++n) true_peak_limiter_process_frame(unit, 0, 0);
  // 128 frames last 2.667 ms, so with a release of 75 ms each block keeps exp(-0.0356), about
  // 0.965, of the remaining reduction.
  const double step = std::exp(-(128000.0 / 48000.0) / 75.0);
  for (int block = 0; block < 20; ++block) {
    const float before = unit.gains[0];
    for (int n = 0; n < 128; ++n) true_peak_limiter_process_frame(unit, 0, 0);
    EXPECT_NEAR((1 - unit.gains[0]) / (1 - before), step, 1e-4) << block;
  }
  // Four seconds are some 53 release times. The gain must then be exactly 1, not merely close, or
  // quiet input would no longer pass unchanged.
  for (int n = 0; n < 48000 * 4; ++n) true_peak_limiter_process_frame(unit, 0, 0);
  EXPECT_EQ(unit.gains[0], 1.0f);
  EXPECT_EQ(unit.gains[1], 1.0f);
  EXPECT_TRUE(true_peak_limiter_is_quiescent(unit));
}

TEST(TruePeakLimiter, ReleaseLinkTakesTheSmallerStep) {
  for (const float link : {0.0f, 1.0f}) {
    TruePeakLimiter unit = make_limiter({.program = 0, .transient_link = 0, .release_link = link});
    // The transient link is off, so the channels start from different reductions: gains near 0.22
    // and 0.58, or about 0.78 and 0.42 still to recover.
    for (int n = 0; n < 4800; ++n) true_peak_limiter_process_frame(unit, 4.0f, 1.5f);
    for (int n = 0; n < 512; ++n) true_peak_limiter_process_frame(unit, 0, 0);
    const auto before = unit.gains;
    for (int n = 0; n < 128; ++n) true_peak_limiter_process_frame(unit, 0, 0);
    const float up_left = unit.gains[0] - before[0];
    const float up_right = unit.gains[1] - before[1];
    // Without this, two gains that stood still would satisfy the linked comparison below.
    ASSERT_GT(up_right, 0.0f);
    if (link == 1) {
      EXPECT_FLOAT_EQ(up_left, up_right);
    } else {
      // Each step is proportional to the reduction left, so unlinked the left one is about 0.78 /
      // 0.42 = 1.87 times the right one, clear of the 1.5 asked for.
      EXPECT_GT(up_left, up_right * 1.5f);
    }
  }
}

// Raised-cosine ramps of 64 frames at both ends: libebur128's short
// interpolator over-reads a tone near 0.45 x rate that starts or stops
// abruptly (by up to a tenth in amplitude).
void limiter_test_fade(std::vector<float>& s) {
  // The weight runs from 0 at the outermost sample through 0.5 at n = 32. The signal needs at
  // least 64 samples for the indices to hold, and 128 to keep the two ramps apart.
  for (std::size_t n = 0; n < 64; ++n) {
    const auto w = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * n / 64.0));
    s[n] *= w;
    s[s.size() - 1 - n] *= w;
  }
}

// Full-scale sines at 0.45 x rate in several phases, noise 12 dB over the
// ceiling and two square waves; faded in and out, then 1000 frames of
// silence that play the delay line out.
std::vector<std::vector<float>> limiter_test_signals() {
  std::vector<std::vector<float>> signals;
  for (const double phase : {0.0, 0.4, 1.3, 2.2}) {
    std::vector<float> s(8000);
    for (std::size_t n = 0; n < s.size(); ++n) {
      s[n] = static_cast<float>(std::sin(2 * std::numbers::pi * 0.45 * n + phase));
    }
    limiter_test_fade(s);
    signals.push_back(s);
  }
  std::uint32_t seed = 7;
  std::vector<float> noise(8000);
  for (float& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits of the seed map to [-1, 1), then 0.8913 (-1 dB) and 3.98 (12 dB) stretch
    // that to about ±3.55.
    v = static_cast<float>((seed >> 8) / 16777216.0 * 2 - 1) * 0.8913f * 3.98f;
  }
  signals.push_back(noise);
  for (const int period : {48, 7}) {
    std::vector<float> square(8000);
    for (std::size_t n = 0; n < square.size(); ++n) {
      square[n] = (n / (period / 2)) % 2 == 0 ? 1.0f : -1.0f;
    }
    limiter_test_fade(square);
    signals.push_back(square);
  }
  // Past the 384 frames of delay some 616 frames of silence remain, which covers the 96 end frames
  // that true_peak_of never centres on. The delay itself does the same at the start.
  for (std::vector<float>& s : signals) s.resize(s.size() + 1000, 0.0f);
  return signals;
}

// The real check: whatever comes in, the reconstructed output stays below
// the -1 dBTP ceiling (plus 0.1 dB), measured by libebur128 and by the
// independent upsampler above.
TEST(TruePeakLimiter, OutputNeverReconstructsAboveTheCeiling) {
  // The limit is -0.9 dB, about 0.9016 in amplitude.
  const double limit = std::pow(10.0, (-1 + 0.1) / 20);
  const std::vector<std::vector<float>> signals = limiter_test_signals();
  for (std::size_t i = 0; i < signals.size(); ++i) {
    TruePeakLimiter unit = make_limiter({});
    std::vector<float> left, right, interleaved;
    for (const float x : signals[i]) {
      const auto out = true_peak_limiter_process_frame(unit, x, -0.5f * x);
      left.push_back(out[0]);
      right.push_back(out[1]);
      interleaved.insert(interleaved.end(), {out[0], out[1]});
    }
    ebur128_state* meter = ebur128_init(2, 48000, EBUR128_MODE_TRUE_PEAK);
    ASSERT_NE(meter, nullptr);
    ASSERT_EQ(ebur128_add_frames_float(meter, interleaved.data(), left.size()), EBUR128_SUCCESS);
    std::array<double, 2> measured{};
    for (unsigned ch = 0; ch < 2; ++ch) {
      ASSERT_EQ(ebur128_true_peak(meter, ch, &measured[ch]), EBUR128_SUCCESS);
    }
    ebur128_destroy(&meter);
    EXPECT_LE(measured[0], limit) << "signal " << i;
    EXPECT_LE(measured[1], limit) << "signal " << i;
    const double left_peak = true_peak_of(left);
    EXPECT_LE(left_peak, limit) << "signal " << i;
    EXPECT_LE(true_peak_of(right), limit) << "signal " << i;
    // Guards the other side: a limiter that returned silence would pass each check above, so the
    // peak must also exceed about 0.63.
    EXPECT_GT(left_peak, limit * 0.7) << "signal " << i;  // not over-limited
  }
}

// Every form the machine supports gives the scalar sums bit for bit, and so
// the same limiter output.
TEST(TruePeakLimiter, VectorFormsGiveTheScalarBits) {
  const TruePeakTable& table = true_peak_table();
  std::array<LimiterEntry, kTruePeakTaps> entries{};
  std::uint32_t seed = 11;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>((seed >> 8) / 16777216.0 * 4 - 2);
  };
  for (LimiterEntry& e : entries) e = {next(), next(), next(), next()};
  const TruePeakSumKernel scalar = true_peak_sum_kernel(cpu::VectorLevel::Scalar);
  for (const cpu::VectorLevel level : {cpu::VectorLevel::Avx2, cpu::VectorLevel::Avx512f}) {
    if (cpu::detected_vector_level() < level) continue;
    const TruePeakSumKernel vector = true_peak_sum_kernel(level);
    // Were both the same function, the comparison below would prove nothing.
    EXPECT_NE(vector, scalar);
    // Runs through each split point, both ends included, so that remainders of any size next to
    // the vector width are met.
    for (std::size_t previous = 0; previous <= kTruePeakTaps; ++previous) {
      TruePeakSums a, b;
      scalar(table.values.data(), entries.front().data(), previous, &a);
      vector(table.values.data(), entries.front().data(), previous, &b);
      // Compares bytes, so zeros of opposite sign count as different.
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << previous;
    }
  }
  const auto render = [](cpu::VectorLevel level) {
    // The limit covers both building and running the unit, so it applies at whichever point the
    // kernel is chosen.
    cpu::ScopedVectorLevelLimit limit(level);
    TruePeakLimiter unit = make_limiter({});
    std::vector<float> out;
    std::uint32_t noise = 3;
    for (int n = 0; n < 6000; ++n) {
      noise = noise * 1664525u + 1013904223u;
      const float x = static_cast<float>((noise >> 8) / 16777216.0 * 6 - 3);
      const auto frame = true_peak_limiter_process_frame(unit, x, 0.3f * x);
      out.insert(out.end(), {frame[0], frame[1]});
    }
    return out;
  };
  const std::vector<float> reference = render(cpu::VectorLevel::Scalar);
  const std::vector<float> fastest = render(cpu::detected_vector_level());
  ASSERT_EQ(reference.size(), fastest.size());
  EXPECT_EQ(std::memcmp(reference.data(), fastest.data(), reference.size() * sizeof(float)), 0);
}

TEST(TruePeakLimiter, TrimGlidesAndResetJumps) {
  TruePeakLimiter unit = make_limiter({});
  LimiterValues quieter{.trim = -6};
  float first_step = 0;
  float settled = 0;
  {
    // Only processing, update and reset run in this scope. The unit is built before it, and the
    // values are copied out so that the expectations can wait until after it.
    test::RealTimeScope real_time;
    for (int n = 0; n < 500; ++n) true_peak_limiter_process_frame(unit, 0.1f, 0.1f);
    true_peak_limiter_update(unit, quieter.array());
    true_peak_limiter_process_frame(unit, 0.1f, 0.1f);
    first_step = unit.trim;
    for (int n = 0; n < 4800; ++n) true_peak_limiter_process_frame(unit, 0.1f, 0.1f);
    settled = unit.trim;
    true_peak_limiter_reset(unit);
  }
  // 6 ms are 288 frames, so the first frame of a fall from 1 to about 0.501 moves the trim by only
  // some 0.002.
  EXPECT_GT(first_step, 0.99f);  // gliding over 6 ms
  // The binary32 glide stalls a few ulps short of its target.
  EXPECT_NEAR(settled, unit.trim_target, 1e-4);
  // Reset puts the trim on its target exactly, where the glide alone only came near.
  EXPECT_EQ(unit.trim, unit.trim_target);
  EXPECT_TRUE(true_peak_limiter_is_quiescent(unit));
  EXPECT_EQ(unit.frame, 0u);
  EXPECT_EQ(unit.records[3][2], 1.0f);
  // Non-finite input counts as silence.
  for (int n = 0; n < 1000; ++n) {
    // 1000 frames exceed the delay, so a NaN or infinity that had been stored would have reached
    // the output by now.
    const auto out = true_peak_limiter_process_frame(unit, std::nanf(""), INFINITY);
    ASSERT_EQ(out[0], 0.0f);
    ASSERT_EQ(out[1], 0.0f);
  }
  EXPECT_TRUE(true_peak_limiter_is_quiescent(unit));
}

}  // namespace
}  // namespace veltrane::fx
