/*
 * Tests the parts that several effect units share: history lines and their reads, delay
 * crossfades, cut filters, the wet output stage, the ducker and two delay layouts. The inputs are
 * ramps, impulses and constants, so the expected numbers can be worked out by hand or from a
 * closed formula. For the filters and the wet stage it matters whether the object is running: a
 * setting made at rest applies at once, while one made in mid-run glides. Comparisons are exact
 * unless a formula rounds differently from the code it checks.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/fx/plans/unit_plans.hpp"
#include "core/fx/units/common/delay_lines.hpp"
#include "core/fx/units/common/wet_stages.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::fx {
namespace {

// Delay 1 is the newest sample. After pushing 1 to 25 into ten places, delay d holds 26 - d, and
// the values 1 to 15 have been overwritten.
TEST(HistoryLine, HoldsTheLatestFramesAndCountsNonZeroSamples) {
  HistoryLine line = history_line_new(10);
  for (int i = 1; i <= 25; ++i) history_line_push(line, static_cast<float>(i));
  for (std::uint64_t d = 1; d <= 10; ++d) {
    EXPECT_EQ(history_at(line, d), static_cast<float>(26 - d)) << d;
  }
  EXPECT_EQ(line.non_zero, 10u);
  // Delay 3.5 lies halfway between 23 at delay 3 and 22 at delay 4. On a straight ramp the cubic
  // read gives the same value as a linear one, and 1.25 below gives 25 - 0.25.
  EXPECT_EQ(history_read_cubic(line, 3.5).value, 22.5f);
  EXPECT_EQ(history_read_cubic(line, 3.5).fraction, 0.5);
  EXPECT_EQ(history_read_linear(line, 1.25), 24.75f);
  // Both zeros replace non-zero samples, so the count drops from 10 to 8. Negative zero has to
  // count as zero too.
  history_line_push(line, 0.0f);
  history_line_push(line, -0.0f);
  EXPECT_EQ(line.non_zero, 8u);
  history_line_clear(line);
  EXPECT_EQ(line.non_zero, 0u);
  EXPECT_EQ(line.write_index, 0u);
  // 1e-40 is below the smallest normal float, about 1.18e-38, and becomes 0. Normal values pass
  // unchanged.
  EXPECT_EQ(flush_subnormal(1e-40f), 0.0f);
  EXPECT_EQ(flush_subnormal(-2.5f), -2.5f);
}

TEST(HistoryLine, ModulatedAndNearReads) {
  HistoryLine line = history_line_new(16);
  for (int i = 1; i <= 16; ++i) history_line_push(line, static_cast<float>(i));
  // Delay d holds 17 - d on this ramp.
  EXPECT_EQ(history_read_modulated(line, 5, -10).linear, 15.0f);
  // A swing of 10 around delay 5 is held at delay 8, where the ramp has 9, and a swing of -10 at
  // delay 2, where it has 15. The swing is thus limited to 3 on either side.
  EXPECT_EQ(history_read_modulated(line, 5, 10).linear, 9.0f);
  EXPECT_EQ(history_read_modulated(line, 5, 0.5).cubic, 11.5f);
  // A centre of 1.5 is already below the lowest delay of 2, so there is no valid range to hold the
  // swing in, and the read reports an internal error.
  EXPECT_THAT([&] { history_read_modulated(line, 1.5, 0); },
              test::ThrowsInternalError("min > max, or either was NaN"));
  // The 20 stands at delay 0, ahead of the newest stored sample, 16. Delay 0.25 gives 20 - 0.25 *
  // 4 = 19, and from delay 1 on the line is read as usual.
  EXPECT_EQ(history_read_linear_near(line, 20.0f, 0.25), 19.0f);
  EXPECT_EQ(history_read_linear_near(line, 20.0f, 2.0), 15.0f);
}

TEST(DelayCrossfade, SmoothstepsFromOldToNewAndHoldsLaterChanges) {
  DelayCrossfade fade = delay_crossfade_new(100, 4);
  // With no change of delay the weight is 1, so only the new value counts.
  EXPECT_EQ(delay_crossfade_step(fade, 100).weight, 1.0f);
  // The weights are t * t * (3 - 2t) at t = 0, 1/4, 1/2 and 3/4. For t = 1/4 that is 0.0625 * 2.5
  // = 0.15625.
  const float expected[] = {0.0f, 0.15625f, 0.5f, 0.84375f};
  for (int i = 0; i < 4; ++i) {
    // From the second step on, 300 is asked for while the fade from 100 to 200 is running. Both
    // ends must stay put, or the output would jump.
    const CrossfadeStep step = delay_crossfade_step(fade, i == 0 ? 200 : 300);
    EXPECT_EQ(step.old_value, 100.0) << i;
    EXPECT_EQ(step.new_value, 200.0) << i;
    EXPECT_EQ(step.weight, expected[i]) << i;
  }
  // The 300 that arrived during the fade starts the next one.
  const CrossfadeStep next = delay_crossfade_step(fade, 300);
  EXPECT_EQ(next.old_value, 200.0);
  EXPECT_EQ(next.weight, 0.0f);
  EXPECT_EQ(crossfade_blend(1.0f, 3.0f, 0.5f), 2.0f);
  // At weight 1 the old value must not enter the sum at all, because 0 * NaN is still NaN.
  EXPECT_EQ(crossfade_blend(NAN, 3.0f, 1.0f), 3.0f);
  // 1152 frames at 48000 Hz are 24 ms.
  EXPECT_EQ(delay_crossfade_frames(48000), 1152u);

  DelayPairCrossfade pair{1, 2, 1, 2, 2, 2};
  // Only the second value of the pair changes, from 2 to 3, and that alone is enough to start a
  // fade.
  const PairCrossfadeStep moved = delay_pair_crossfade_step(pair, 1, 3);
  EXPECT_EQ(moved.old_spread, 2.0);
  EXPECT_EQ(moved.new_spread, 3.0);
  EXPECT_EQ(moved.weight, 0.0f);
}

// |H| of the impulse response at f, by a direct transform.
double magnitude(const std::vector<double>& response, double f, double rate) {
  std::complex<double> sum = 0;
  for (std::size_t n = 0; n < response.size(); ++n) {
    sum +=
        response[n] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n) / rate);
  }
  return std::abs(sum);
}

// The bilinear (prewarped) one-pole low-pass at cutoff fc.
double bilinear_lowpass(double f, double fc, double rate) {
  // The tangent corrects the frequency warping of the bilinear transform, so the gain at fc itself
  // is exactly 1/sqrt(2).
  const double g = std::tan(std::numbers::pi * fc / rate);
  const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * f / rate);
  return std::abs(g * (1.0 + 1.0 / z) / ((1.0 + g) - (1.0 - g) / z));
}

TEST(CutFilterPair, SectionsMatchTheBilinearOnePole) {
  constexpr double kRate = 48000;
  for (const bool high_pass : {false, true}) {
    CutFilterPair pair = cut_filter_pair_new(kRate);
    // A cutoff of 0 switches a section off, so each pass measures one section alone. The last
    // argument is false, so the filter is already at its setting when the impulse arrives.
    cut_filter_pair_set(pair, high_pass ? 300 : 0, high_pass ? 0 : 2000, false);
    std::vector<double> response;
    // The response can be cut off here because the slower pole, at 300 Hz, is about 0.96, and
    // after 8192 frames what remains is far below the 1e-9 allowed.
    for (int n = 0; n < 8192; ++n) {
      response.push_back(cut_filter_pair_process(pair, {n == 0 ? 1.0 : 0.0, 0.0})[0]);
    }
    for (const double f : {50.0, 300.0, 1000.0, 2000.0, 8000.0}) {
      const double low = bilinear_lowpass(f, high_pass ? 300 : 2000, kRate);
      // 1 - H_lp, whose magnitude follows from the same section.
      const double g = std::tan(std::numbers::pi * 300 / kRate);
      const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * f / kRate);
      // The subtraction is done on the complex values before taking the magnitude. At the cutoff
      // this gives 0.707, while 1 minus the low-pass magnitude would give 0.293.
      const double high = std::abs(1.0 - g * (1.0 + 1.0 / z) / ((1.0 + g) - (1.0 - g) / z));
      EXPECT_NEAR(magnitude(response, f, kRate), high_pass ? high : low, 1e-9)
          << (high_pass ? "high-pass " : "low-pass ") << f;
    }
  }
}

TEST(CutFilterPair, ClampsCutoffsAndBypassesOnceFadedOut) {
  constexpr double kRate = 48000;
  CutFilterPair low = cut_filter_pair_new(kRate);
  CutFilterPair clamped = cut_filter_pair_new(kRate);
  // Cutoffs are held between 10 Hz and 0.45 of the rate, 21600 Hz here, so 5 and 30000 must give
  // the same coefficients as those limits.
  cut_filter_pair_set(low, 10, 0, false);
  cut_filter_pair_set(clamped, 5, 0, false);
  EXPECT_EQ(low.low_cut.coefficient, clamped.low_cut.coefficient);
  CutFilterPair high = cut_filter_pair_new(kRate);
  CutFilterPair top = cut_filter_pair_new(kRate);
  cut_filter_pair_set(high, 0, 0.45 * kRate, false);
  cut_filter_pair_set(top, 0, 30000, false);
  EXPECT_EQ(high.high_cut.coefficient, top.high_cut.coefficient);

  // Turned off while running: a 12 ms glide, then exact bypass.
  CutFilterPair pair = cut_filter_pair_new(kRate);
  cut_filter_pair_set(pair, 200, 0, false);
  for (int i = 0; i < 100; ++i) cut_filter_pair_process(pair, {0.5, -0.5});
  cut_filter_pair_set(pair, 0, 0, true);
  // Setting the filter moves only the target. The amount starts to change with the next processed
  // frame.
  EXPECT_EQ(pair.low_cut.amount, 1.0);
  const StereoPair gliding = cut_filter_pair_process(pair, {0.5, -0.5});
  EXPECT_NE(gliding[0], 0.5);
  int frames = 1;
  // The loop ends only when the amount is exactly 0, so the glide must land on its target and not
  // just come close. Twelve milliseconds are 576 frames, and more than 10000 pass before that
  // happens.
  while (pair.low_cut.amount_target != 0 || pair.low_cut.amount != 0) {
    cut_filter_pair_process(pair, {0.5, -0.5});
    ++frames;
  }
  EXPECT_GT(frames, 10000);
  EXPECT_EQ(cut_filter_pair_process(pair, {0.5, -0.5}), (StereoPair{0.5, -0.5}));
  // Not running: off at once.
  cut_filter_pair_set(pair, 200, 0, false);
  cut_filter_pair_set(pair, 0, 0, false);
  EXPECT_EQ(cut_filter_pair_process(pair, {0.5, -0.5}), (StereoPair{0.5, -0.5}));
}

// Two copies of a filter get the same input, one frame by frame and the other in blocks of 64.
// Outputs and states must agree to the bit, so a caller may use either path.
TEST(CutFilterPair, BlocksGiveTheFramesBits) {
  // Both sections on at rest, one of them alone, and a change that glides
  // mid-run; the tiny tail flushes the filter states to zero.
  struct Case {
    const char* name;
    double low_hz, high_hz;
    double later_low_hz, later_high_hz;
    double scale;
  };
  const Case cases[] = {
      {"both at rest", 120, 9600, 120, 9600, 0.5},
      {"both, a tiny tail", 300, 2000, 300, 2000, 1e-20},
      {"low cut alone", 300, 0, 300, 0, 0.5},
      {"high cut alone", 0, 2000, 0, 2000, 0.5},
      {"gliding to both", 0, 9600, 800, 1200, 0.5},
  };
  for (const Case& c : cases) {
    CutFilterPair framed = cut_filter_pair_new(48000);
    cut_filter_pair_set(framed, c.low_hz, c.high_hz, false);
    // The copy is made after the settings, so both filters start from the same state.
    CutFilterPair blocked = framed;
    std::vector<double> left(64), right(64);
    for (int block = 0; block < 40; ++block) {
      // The input stops after block 1, so the change at block 3 falls into the tail, where the
      // filter states alone make the output.
      if (block == 3) {
        cut_filter_pair_set(framed, c.later_low_hz, c.later_high_hz, true);
        cut_filter_pair_set(blocked, c.later_low_hz, c.later_high_hz, true);
      }
      std::vector<StereoPair> expected;
      for (std::size_t i = 0; i < left.size(); ++i) {
        const double x =
            block < 2 ? c.scale * std::sin(0.05 * static_cast<double>(i + 64 * block)) : 0.0;
        left[i] = x;
        right[i] = -0.5 * x;
        // The expected frames are stored first, because the block call overwrites left and right
        // in place.
        expected.push_back(cut_filter_pair_process(framed, {left[i], right[i]}));
      }
      cut_filter_pair_process_block(blocked, left.data(), right.data(), left.size());
      for (std::size_t i = 0; i < left.size(); ++i) {
        // Comparing bits catches a -0.0 against a 0.0, which == would let pass.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(left[i]),
                  std::bit_cast<std::uint64_t>(expected[i][0]))
            << c.name << " block " << block << " frame " << i;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(right[i]),
                  std::bit_cast<std::uint64_t>(expected[i][1]))
            << c.name << " block " << block << " frame " << i;
      }
    }
    EXPECT_EQ(framed.low_cut.state_left, blocked.low_cut.state_left) << c.name;
    EXPECT_EQ(framed.high_cut.state_right, blocked.high_cut.state_right) << c.name;
  }
}

TEST(WetOutputStage, WidthKeepsTheMidAndScalesTheSide) {
  struct Case {
    double width;
    StereoPair expected;
  };
  // The input has a mid of 0.5 and a side of 0.25, so the output is 0.5 plus and minus 0.25 times
  // the width. Width 2 gives 1.0 and 0.0.
  for (const Case& c : {Case{1, {0.75, 0.25}}, Case{0, {0.5, 0.5}}, Case{2, {1.0, 0.0}}}) {
    WetOutputStage stage = wet_output_stage_new(48000);
    wet_output_stage_set(stage, 0, 0, c.width);
    EXPECT_EQ(wet_output_stage_process(stage, 0.75, 0.25), c.expected) << c.width;
    EXPECT_TRUE(wet_output_stage_is_silent(stage));
  }
  // Running, a new width glides; a reset lands on it.
  WetOutputStage stage = wet_output_stage_new(48000);
  wet_output_stage_process(stage, 0, 0);
  // The frame just processed makes the stage count as running, so the width stays at 1 until the
  // next frame moves it. The 100 Hz low cut adds a filter state, which is why the stage is not
  // silent afterwards.
  wet_output_stage_set(stage, 100, 0, 0);
  EXPECT_EQ(stage.width, 1.0);
  const StereoPair gliding = wet_output_stage_process(stage, 0.75, 0.25);
  EXPECT_FALSE(wet_output_stage_is_silent(stage));
  EXPECT_GT(gliding[0] - gliding[1], 0.0);
  wet_output_stage_reset(stage);
  EXPECT_EQ(stage.width, 0.0);
  EXPECT_FALSE(stage.running);
  EXPECT_TRUE(wet_output_stage_is_silent(stage));
  EXPECT_EQ(wet_output_stage_process_f32(stage, 0.0f, 0.0f), (std::array<float, 2>{0, 0}));
}

TEST(LevelDucker, SoftLevelEnvelopeSetsTheGain) {
  // With a last value of 0 the ducker does nothing, and the signal passes unchanged however loud
  // the key is.
  LevelDucker passing{0, 1, 1, 0};
  EXPECT_EQ(level_ducker_process(passing, {1, 1}, {0.3f, -0.2f}),
            (std::array<float, 2>{0.3f, -0.2f}));
  LevelDucker ducker{0, 1, 1, 3};
  const auto out = level_ducker_process(ducker, {0.125f, NAN}, {1, -1});
  // The NaN in the key does not reach the envelope. With a last value of 3 the gain is 1 / (1 + 3
  // * 0.5) = 1 / 2.5.
  EXPECT_EQ(ducker.envelope, 0.5f);
  EXPECT_EQ(out[0], 1.0f / 2.5f);
  EXPECT_EQ(out[1], -1.0f / 2.5f);
}

TEST(DelayPlans, StereoDelayAndRotaryAt48k) {
  auto stereo = stereo_delay_layout(48000);
  ASSERT_TRUE(stereo.has_value());
  EXPECT_EQ(stereo->lines[0].frames, 96291u);
  // The bytes are the frames times four, the size of a float: 96291 * 4 = 385164.
  EXPECT_EQ(stereo->lines[0].bytes, 385164u);
  auto rotary = rotary_speaker_layout(48000);
  ASSERT_TRUE(rotary.has_value());
  EXPECT_EQ(rotary->lines[0].frames, 363u);
}

}  // namespace
}  // namespace veltrane::fx
