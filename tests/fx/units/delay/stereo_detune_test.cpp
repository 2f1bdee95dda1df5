/*
 * Tests a stereo detune unit in which two voices read a delayed input at a slightly different
 * speed. A detuned voice drifts away from its set delay, so now and then it has to splice to
 * another read position, and most expectations concern when that happens, where it lands and how
 * long it takes. Tests build a unit from named values, feed it frame by frame and look into the
 * voice state between frames. The splice search is also called directly on hand-filled history
 * lines.
 */
#include "core/fx/units/delay/stereo_detune.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/fx/units/delay/tone_peak.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

// Frame counts in the tests, such as 816 for 17 ms and 288 for 6 ms, are worked out for this rate.
constexpr double kDetuneRate = 48000;

// Descriptor order; starts at the kind's defaults.
struct DetuneValues {
  double dry = 1, wet = 1, a_cents = -9, b_cents = 12, a_ms = 17, a_level = 0.28, a_pan = -0.84,
         b_ms = 28, b_level = 0.28, b_pan = 0.84, low_cut = 130, high_cut = 8800, drift = 1.5,
         drift_hz = 0.31, protection = 0.45, recovery_ms = 68, source = 0;
  std::array<double, kStereoDetuneValueCount> array() const {
    return {dry,   wet,     a_cents,  b_cents, a_ms,     a_level,    a_pan,       b_ms,  b_level,
            b_pan, low_cut, high_cut, drift,   drift_hz, protection, recovery_ms, source};
  }
};

// Voice A alone, centred, without drift, protection or dry signal.
DetuneValues voice_a_only(double cents) {
  // The delay stays at the default 17 ms and the filters stay on, so tests that need an unfiltered
  // low end must change them.
  return {.dry = 0,
          .a_cents = cents,
          .a_level = 1,
          .a_pan = 0,
          .b_level = 0,
          .drift = 0,
          .protection = 0};
}

StereoDetune make_detune(const DetuneValues& values) {
  auto layout = stereo_detune_layout(kDetuneRate);
  EXPECT_TRUE(layout.has_value());
  return stereo_detune_new(*layout, values.array());
}

float sine_at(int n, double hz) {
  return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * n / kDetuneRate));
}

TEST(StereoDetune, VoiceShiftsThePitchByItsDetune) {
  for (const double cents : {-9.0, 12.0, -50.0}) {
    // The -50 cent voice gains about 0.028 frames per frame and reaches its limit after some 16600
    // frames, so its pitch must hold across splices. The -9 cent voice does not splice within this
    // run.
    StereoDetune unit = make_detune(voice_a_only(cents));
    std::vector<float> out;
    for (int n = 0; n < 60000; ++n) {
      const float o = stereo_detune_process(unit, sine_at(n, 1000), 0)[0];
      // Drops the first 12000 frames, which hold the empty delay and the settling of the filters.
      if (n >= 12000) out.push_back(o);
    }
    ASSERT_FALSE(unit.voice_a.splicing);
    // Cents become a ratio by 2^(cents / 1200): -50 gives about 971.5 Hz, inside the searched
    // range. The error is then turned back into cents, so the tolerance means the same for each
    // detune.
    const double expected = 1000 * std::exp2(cents / 1200);
    const double found = test_tone::peak_frequency(out, kDetuneRate, 960, 1040);
    EXPECT_NEAR(1200 * std::log2(found / expected), 0, 0.2) << cents;
  }
}

TEST(StereoDetune, FirstSpliceComesWhenTheOffsetReachesItsLimit) {
  StereoDetune unit = make_detune(voice_a_only(-9));
  // The voice falls behind by e, about 0.0052 frames per frame. The limit is the smaller of 0.58 *
  // 816 = 473.28 and 624, so the first splice is due after about 91280 frames.
  const double e = 1 - std::exp2(-9.0 / 1200);
  const double limit = std::min(0.58 * 816, 13 * 48.0);
  const double expected = std::ceil(limit / e);
  int first = -1;
  for (int n = 0; n < 100000 && first < 0; ++n) {
    stereo_detune_process(unit, sine_at(n, 440), 0);
    if (unit.voice_a.splicing) first = n;
  }
  EXPECT_NEAR(first, expected, 1.0);
  EXPECT_NEAR(first, 91000, 500);
  // A falling voice jumps back to a shorter delay, within the window.
  EXPECT_GE(unit.voice_a.offset, -limit - 2 * e);
  EXPECT_LE(unit.voice_a.offset, 0.35 * limit);
  EXPECT_EQ(unit.voice_a.splice_length, 288u);
  // Starts at 1 because the frame that began the splice already counts as part of it.
  int length = 1;
  while (unit.voice_a.splicing) {
    stereo_detune_process(unit, 0, 0);
    ++length;
  }
  EXPECT_EQ(length, 288);
}

TEST(StereoDetune, SpliceSearchMatchesThePeriodAndFallsBackOnSilence) {
  HistoryLine own = history_line_new(7060);
  HistoryLine other = history_line_new(7060);
  const DetuneVoiceContext voice{&own, &other, 0};
  const DetuneWindow window{700, 1300};
  // Both lines are still empty, so no position matches better than another and the given fallback
  // of 917.5 must come back unchanged.
  EXPECT_EQ(detune_splice_search(voice, 1250.3, window, 917.5, kDetuneRate), 917.5);
  // A period of 100 frames: the best splice lies a whole number of periods
  // from the current read.
  for (int n = 0; n < 7060; ++n) {
    history_line_push(own, static_cast<float>(std::sin(2 * std::numbers::pi * n / 100.0)));
  }
  // The last start, 1301, lies just outside the window, yet the position found must still be
  // inside it.
  for (const double current : {1250.3, 1288.9, 1301.0}) {
    const double found = detune_splice_search(voice, current, window, 917.5, kDetuneRate);
    const double periods = (found - current) / 100.0;
    EXPECT_NEAR(periods, std::round(periods), 0.01) << current;
    EXPECT_GE(found, window.low);
    EXPECT_LE(found, window.high);
  }
  EXPECT_THAT(
      [&] {
        // The window's ends are swapped here, which must raise an internal error and not return a
        // position.
        detune_splice_search(voice, 1250, {1300, 700}, 917.5, kDetuneRate);
      },
      test::ThrowsInternalError("min > max, or either was NaN"));
}

TEST(StereoDetune, DelayChangeSplicesOverSixMilliseconds) {
  DetuneValues values = voice_a_only(-9);
  StereoDetune unit = make_detune(values);
  for (int n = 0; n < 1000; ++n) stereo_detune_process(unit, sine_at(n, 300), 0);
  values.a_ms = 30;
  stereo_detune_set_parameters(unit, values.array());
  // The new delay is taken up by the next frame, so the splice is looked for after this call.
  stereo_detune_process(unit, 0, 0);
  EXPECT_TRUE(unit.voice_a.splicing);
  EXPECT_EQ(unit.voice_a.base, 1440);
  // The offset starts again from 0 at the new base, and one frame has since added a single step.
  EXPECT_NEAR(unit.voice_a.offset, 1 - std::exp2(-9.0 / 1200), 1e-12);
  int frames = 1;
  while (unit.voice_a.splicing) {
    stereo_detune_process(unit, 0, 0);
    ++frames;
  }
  EXPECT_EQ(frames, 288);
}

TEST(StereoDetune, StaticVoiceIsAPureDelayOfTheFilteredInput) {
  DetuneValues values = voice_a_only(0);
  values.low_cut = 0;
  values.high_cut = 18000;
  StereoDetune unit = make_detune(values);
  filter::TptStateVariableFilterF64 low_pass = filter::tpt_svf_f64_new(48000);
  filter::tpt_svf_f64_update(low_pass, 18000, 1 / std::numbers::sqrt2);
  std::vector<float> filtered;
  // A centred voice reaches each side at the equal-power gain of sqrt(0.5).
  const auto gain = static_cast<float>(std::sqrt(0.5));
  for (int n = 0; n < 3000; ++n) {
    const float in = sine_at(n, 700) + sine_at(n * 3, 1100);
    // The reference filters in double precision and narrows to float before the delay, so rounding
    // falls at the same point as expected of the unit.
    filtered.push_back(static_cast<float>(filter::tpt_svf_tick(low_pass, in).lp));
    const float out = stereo_detune_process(unit, in, 0)[0];
    const float expected = n >= 816 ? filtered[n - 816] * gain : 0.0f;
    ASSERT_FLOAT_EQ(out, expected) << n;
  }
  EXPECT_FALSE(unit.voice_a.splicing);
  EXPECT_EQ(unit.voice_a.offset, 0);

  // A residual offset splices back to the voice delay once the voice stops.
  values.a_cents = -9;
  stereo_detune_set_parameters(unit, values.array());
  // 100 frames at -9 cents build up about half a frame of offset at most, far below the splice
  // limit. The splice that follows is therefore due to the voice stopping.
  for (int n = 0; n < 100; ++n) stereo_detune_process(unit, 0.1f, 0);
  values.a_cents = 0;
  stereo_detune_set_parameters(unit, values.array());
  stereo_detune_process(unit, 0.1f, 0);
  EXPECT_TRUE(unit.voice_a.splicing);
  EXPECT_EQ(unit.voice_a.offset, 0);
}

TEST(StereoDetune, EdgeSettings) {
  // Dry 1 with both voice levels 0 passes the input bit for bit.
  StereoDetune dry = make_detune({.a_level = 0, .b_level = 0});
  for (int n = 0; n < 5000; ++n) {
    // The sine is 0 at n = 0, which leaves the subnormal 1e-39 as input; it must not be flushed.
    const float in = sine_at(n, 200) + 1e-39f;
    const auto out = stereo_detune_process(dry, in, -in);
    ASSERT_EQ(out[0], in);
    ASSERT_EQ(out[1], -in);
  }
  // Voice B drifts sqrt 2 times faster than voice A and starts at 0.37.
  StereoDetune unit = make_detune({});
  stereo_detune_process(unit, 0, 0);
  EXPECT_DOUBLE_EQ(unit.voice_a.drift_phase, 0.31 / 48000);
  EXPECT_DOUBLE_EQ(unit.voice_b.drift_phase, 0.37 + std::numbers::sqrt2 * 0.31 / 48000);
  // The voice input glides to the mono average over 5 ms.
  DetuneValues mono{.source = 1};
  stereo_detune_set_parameters(unit, mono.array());
  // 240 frames are 5 ms, one time constant, so the glide from 0 to 1 has covered 1 - 1/e, about
  // 0.632.
  for (int n = 0; n < 240; ++n) stereo_detune_process(unit, 0, 0);
  EXPECT_NEAR(unit.voice_input, 1 - std::exp(-1.0), 1e-3);
  // A sharp attack ducks a voice by up to 0.78 x protection, then recovers.
  StereoDetune attack = make_detune({});
  float highest = 0;
  for (int n = 0; n < 48000; ++n) {
    // Silence before the tone makes its start an attack. The tone then goes on steadily for almost
    // a second, many times the 68 ms recovery, so the hold must fall back although sound is still
    // coming in.
    stereo_detune_process(attack, n < 2000 ? 0.0f : sine_at(n, 300), 0);
    highest = std::max(highest, attack.voice_a.hold);
  }
  EXPECT_GT(highest, 0.9f);
  EXPECT_LT(attack.voice_a.hold, 0.01f);
}

TEST(StereoDetune, QuiescentAfterItsTailAndAfterReset) {
  StereoDetune unit = make_detune({});
  EXPECT_TRUE(stereo_detune_is_silent(unit));
  for (int n = 0; n < 3000; ++n) stereo_detune_process(unit, sine_at(n, 500), sine_at(n, 90));
  EXPECT_FALSE(stereo_detune_is_silent(unit));
  int frames = 0;
  // The limit on frames turns an endless tail into a failed check.
  while (!stereo_detune_is_silent(unit) && frames < 10000000) {
    stereo_detune_process(unit, 0, 0);
    ++frames;
  }
  EXPECT_TRUE(stereo_detune_is_silent(unit));
  EXPECT_EQ(unit.left_filters.high_pass.ic1eq, 0.0);
  for (int n = 0; n < 3000; ++n) stereo_detune_process(unit, sine_at(n, 500), sine_at(n, 90));
  DetuneValues changed{.a_ms = 40, .low_cut = 0, .high_cut = 3000, .source = 1};
  {
    test::RealTimeScope real_time;
    stereo_detune_set_parameters(unit, changed.array());
    for (int n = 0; n < 256; ++n) stereo_detune_process(unit, sine_at(n, 500), sine_at(n, 90));
    stereo_detune_reset(unit);
    EXPECT_TRUE(stereo_detune_is_silent(unit));
  }
  EXPECT_FALSE(unit.voice_a.splicing);
  // Reset takes the new 40 ms delay at once, 1920 frames, without leaving a splice running.
  EXPECT_EQ(unit.voice_a.base, 40 * 48.0);
  EXPECT_EQ(unit.voice_b.drift_phase, 0.37);
  // The 256 frames above bring the 5 ms glide only to about 0.66, so an exact 1 shows that reset
  // jumped to the setting.
  EXPECT_EQ(unit.voice_input, 1.0f);
}

}  // namespace
}  // namespace veltrane::fx
