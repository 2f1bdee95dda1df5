/*
 * Drives a stereo chorus through its free functions and judges it by its output and its internal
 * state. Settings start as named fields, become a value array in a fixed order, and build a unit
 * that is then fed one frame at a time. The input picks out what is measured: a ramp shows the
 * delay, a constant shows the summed voice gain, and silence shows the tail. In the last test the
 * frame function is the reference for the block function, so both get the same noise and the same
 * parameter changes at the same frames.
 */
#include "core/fx/units/delay/stereo_chorus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

// Descriptor order; wet filters off, unity wet gain, full wet.
struct StereoChorusValues {
  // Excursion and drift start at 0 so that a voice reads at a fixed delay and expected outputs can
  // be worked out by hand.
  double voices = 1, rate_hz = 0.65, excursion_ms = 0, base_ms = 9, spread_ms = 7,
         phase_spread = 0.9, right_phase = 110, blend = 0, drift = 0, low_cut = 0, high_cut = 0,
         width = 1, gain_db = 0, mix = 1, cycle_beats = 0;
  // The order matters beyond this struct: tests below write by index, with 0 for voices, 3 for
  // base delay, 9 for low cut, 12 for wet gain and 13 for mix.
  std::array<double, kStereoChorusValueCount> array() const {
    return {voices, rate_hz, excursion_ms, base_ms, spread_ms, phase_spread, right_phase, blend,
            drift,  low_cut, high_cut,     width,   gain_db,   mix,          cycle_beats};
  }
};

StereoChorus make_stereo_chorus(const StereoChorusValues& values, double rate = 48000) {
  auto layout = stereo_chorus_layout(rate);
  EXPECT_TRUE(layout.has_value());
  return stereo_chorus_new(*layout, values.array());
}

TEST(StereoChorus, SanitizerAndVoiceCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double voices;
    double passed_on;
    int sanitized;
  };
  // The first step truncates and saturates to 0..255, the second clamps to 1..4. So 2.9 gives 2
  // and 2, 300 gives 255 and then 4, while -3 and NaN give 0 and then 1.
  const Case cases[] = {{0, 0, 1},     {1, 1, 1},  {2.9, 2, 2}, {7, 7, 4},
                        {300, 255, 4}, {-3, 0, 1}, {nan, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(stereo_chorus_voice_value(c.voices), c.passed_on) << c.voices;
    auto values = StereoChorusValues{}.array();
    values[0] = stereo_chorus_voice_value(c.voices);
    EXPECT_EQ(stereo_chorus_sanitize(values).voices, c.sanitized) << c.voices;
  }
  // Here the voice count skips the conversion above, so a NaN reaches the sanitizer itself and
  // yields 3, not 1. Finite values are clamped (100 ms becomes 48), while NaN and infinity are
  // replaced by a fixed value.
  auto values = StereoChorusValues{}.array();
  values[13] = nan;            // mix
  values[3] = 100;             // base delay
  values[12] = -1e300 * 1e10;  // wet gain, -inf
  values[0] = nan;
  const StereoChorusSettings s = stereo_chorus_sanitize(values);
  EXPECT_EQ(s.mix, 0.36);
  EXPECT_EQ(s.base_delay_ms, 48);
  EXPECT_EQ(s.wet_gain_db, 0);
  EXPECT_EQ(s.voices, 3);
}

// A ramp input shows the mean read delay: out = n - delay.
TEST(StereoChorus, VoicesReadAtBasePlusTheirShareOfTheSpread) {
  struct Case {
    double voices;
    double mean_delay;
  };
  // 9 ms and 7 ms at 48 kHz: 432 and 336 frames; factors 0, 1, 1/3, 2/3.
  for (const Case& c : {Case{1, 432}, Case{2, 432 + 336 / 2.0}, Case{4, 432 + 336 / 2.0}}) {
    StereoChorus unit = make_stereo_chorus({.voices = c.voices});
    double delay = 0;
    // 2000 frames outlast the longest delay, 432 + 336 = 768, so the last value of delay comes
    // from the ramp and not from the empty line.
    for (int n = 0; n < 2000; ++n) {
      const auto out = stereo_chorus_process(unit, static_cast<float>(n), static_cast<float>(n));
      delay = n - static_cast<double>(out[0]);
      EXPECT_EQ(out[0], out[1]);
    }
    EXPECT_NEAR(delay, c.mean_delay, 1e-3) << c.voices;
  }
}

TEST(StereoChorus, TempoLockedRate) {
  struct Case {
    double beats, tempo, hz;
  };
  // The rate is tempo / 60 / beats: 4 beats at 120 give 2 / 4 = 0.5 Hz. 16 beats at 15 would give
  // 0.0156 and is raised to 0.02; 0.25 beats at 240 would give 16 and is lowered to 12. Zero beats
  // leaves the free rate of 0.65.
  const Case cases[] = {
      {4, 120, 0.5}, {16, 15, 0.02}, {0.25, 240, 12}, {1, 120, 2}, {0, 120, 0.65}};
  for (const Case& c : cases) {
    StereoChorus unit = make_stereo_chorus({.cycle_beats = c.beats});
    stereo_chorus_set_tempo(unit, c.tempo);
    // No frame has run yet, so the new rate must already be in current, not just in target. The
    // increment is in turns per frame, hence the factor 48000.
    EXPECT_DOUBLE_EQ(unit.increment.current * 48000, c.hz) << c.beats << " at " << c.tempo;
  }
  // Once running, a tempo change glides over 18 ms; nonsense tempos are ignored.
  StereoChorus unit = make_stereo_chorus({.cycle_beats = 4});
  // This frame has to come before the tempo change; without it the increment would jump, as in the
  // loop above.
  stereo_chorus_process(unit, 0, 0);
  for (const double ignored : {0.0, -60.0, std::numeric_limits<double>::infinity()}) {
    stereo_chorus_set_tempo(unit, ignored);
  }
  EXPECT_EQ(unit.tempo, 120);
  stereo_chorus_set_tempo(unit, 60);
  EXPECT_DOUBLE_EQ(unit.increment.target * 48000, 0.25);
  // 864 frames are 18 ms, one time constant. The step is from 0.5 to 0.25 Hz, so dividing by 0.25
  // gives the share still to go, about 0.368.
  for (int n = 0; n < 864; ++n) stereo_chorus_process(unit, 0, 0);
  const double remaining = (unit.increment.current - unit.increment.target) * 48000 / 0.25;
  EXPECT_NEAR(remaining, std::exp(-1.0), 0.01);
}

TEST(StereoChorus, DroppingVoicesFadesThemOutAtAConstantLevel) {
  StereoChorusValues values{.voices = 4, .excursion_ms = 3.2, .drift = 0.18};
  StereoChorus unit = make_stereo_chorus(values);
  // With a constant input, a read at any delay in the filled line returns 0.5, so excursion and
  // drift cannot show. What remains visible is the sum of the voice weights, which must stay 1
  // during the fade.
  for (int n = 0; n < 5000; ++n) stereo_chorus_process(unit, 0.5f, 0.5f);
  values.voices = 1;
  stereo_chorus_set_parameters(unit, values.array());
  for (int n = 0; n < 48000; ++n) {
    const auto out = stereo_chorus_process(unit, 0.5f, 0.5f);
    ASSERT_NEAR(out[0], 0.5f, 1e-6f) << n;
    ASSERT_NEAR(out[1], 0.5f, 1e-6f) << n;
    // Frame 863 is the 864th after the change, one 18 ms time constant.
    if (n == 863) {
      EXPECT_NEAR(unit.enables[1].current, std::exp(-1.0), 0.01);
    }
  }
  // After about 55 time constants a plain exponential would still hold a tiny remainder, so exact
  // equality requires the fade to land on its target.
  EXPECT_EQ(unit.enables[1].current, 0.0);
  EXPECT_EQ(unit.enables[3].current, 0.0);
  EXPECT_EQ(unit.enables[0].current, 1.0);
}

TEST(StereoChorus, MixZeroPassesTheInputAndMixOneOnlyTheWet) {
  StereoChorus dry = make_stereo_chorus({.voices = 3, .excursion_ms = 3, .mix = 0});
  StereoChorus wet = make_stereo_chorus({.voices = 1});
  for (int n = 0; n < 3000; ++n) {
    const float in = static_cast<float>(std::sin(n * 0.02)) * 0.4f;
    const auto out = stereo_chorus_process(dry, in, -in);
    ASSERT_EQ(out[0], in);
    ASSERT_EQ(out[1], -in);
    const float wet_out = stereo_chorus_process(wet, in, in)[0];
    // The 9 ms base delay is 432 frames; before that the voice reads the empty line.
    if (n >= 432) {
      ASSERT_FLOAT_EQ(wet_out, static_cast<float>(std::sin((n - 432) * 0.02)) * 0.4f) << n;
    }
  }
  // Even at mix 0 the input must go into the delay line.
  EXPECT_NE(dry.left.non_zero, 0u);
}

TEST(StereoChorus, QuiescentAfterItsTailAndAfterReset) {
  // The kind's defaults.
  const std::array<double, kStereoChorusValueCount> defaults = {
      3, 0.65, 3.2, 9, 7, 0.9, 110, 0, 0.18, 120, 9600, 1, 0, 0.36, 0};
  auto layout = stereo_chorus_layout(48000);
  StereoChorus unit = stereo_chorus_new(*layout, defaults);
  EXPECT_TRUE(stereo_chorus_is_silent(unit));
  for (int n = 0; n < 1000; ++n) stereo_chorus_process(unit, 0.5f, -0.2f);
  EXPECT_FALSE(stereo_chorus_is_silent(unit));
  int frames = 0;
  // The frame limit ends the loop if the tail fails to die out, so the test fails instead of
  // hanging.
  while (!stereo_chorus_is_silent(unit) && frames < 10000000) {
    stereo_chorus_process(unit, 0, 0);
    ++frames;
  }
  EXPECT_TRUE(stereo_chorus_is_silent(unit));
  EXPECT_EQ(unit.wet.filters.low_cut.state_left, 0.0);

  auto changed = defaults;
  changed[0] = 1;
  changed[3] = 20;
  changed[9] = 300;
  // Fills the unit again, so that the reset below has a sounding tail to clear.
  for (int n = 0; n < 1000; ++n) stereo_chorus_process(unit, 0.5f, -0.2f);
  {
    test::RealTimeScope real_time;
    stereo_chorus_set_parameters(unit, changed);
    stereo_chorus_set_tempo(unit, 97);
    for (int n = 0; n < 256; ++n) stereo_chorus_process(unit, 0.5f, -0.2f);
    stereo_chorus_reset(unit);
    EXPECT_TRUE(stereo_chorus_is_silent(unit));
  }
  EXPECT_FALSE(unit.running);
  EXPECT_EQ(unit.phase, 0);
  // Reset makes every smoother and the crossfade jump to the settings.
  EXPECT_EQ(unit.enables[1].current, 0.0);
  // 20 ms at 48 frames per millisecond is 960 frames, and a counter equal to the length marks a
  // finished crossfade.
  EXPECT_EQ(unit.crossfade.new_base, 20 * 48.0);
  EXPECT_EQ(unit.crossfade.counter, unit.crossfade.length);
}

TEST(StereoChorus, BlocksGiveTheFramesBitsForEveryDriftPhase) {
  // A drift phase within a turn, one past it and a negative one, settled and
  // while a parameter change glides, over blocks of every size class.
  const StereoChorusValues values{
      .voices = 4, .excursion_ms = 3, .right_phase = 70, .drift = 0.4, .mix = 0.6};
  StereoChorusValues changed = values;
  changed.rate_hz = 2.5;
  changed.phase_spread = 0.3;
  changed.drift = 0.1;
  const std::array<std::size_t, 7> sizes{64, 1, 7, 256, 33, 5, 128};
  constexpr std::size_t kFrames = 6000;
  std::vector<float> input(2 * kFrames);
  std::uint32_t seed = 4242;
  for (float& x : input) {
    // A fixed seed and wrapping 32-bit arithmetic repeat the same noise on each run. The top 24
    // bits fit a float exactly and map to -1 up to just below 1.
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }
  for (const double start : {0.0, 0.999, 1.25, -0.02}) {
    StereoChorus framed = make_stereo_chorus(values);
    StereoChorus blocked = make_stereo_chorus(values);
    framed.drift_phase = start;
    blocked.drift_phase = start;
    std::vector<float> block = input;
    for (std::size_t at = 0, m = 0; at < kFrames; ++m) {
      // Both units change at a block start, hence at the same frame. With these sizes the blocks
      // starting at 3028, 3029, 3036 and 3292 qualify, so the same values are also set again in
      // mid-glide.
      if (at >= kFrames / 2 && at < kFrames / 2 + 300) {
        stereo_chorus_set_parameters(framed, changed.array());
        stereo_chorus_set_parameters(blocked, changed.array());
      }
      const std::size_t count = std::min(sizes[m % sizes.size()], kFrames - at);
      stereo_chorus_process_block(blocked, block.data() + 2 * at, count);
      for (std::size_t n = at; n < at + count; ++n) {
        const auto y = stereo_chorus_process(framed, input[2 * n], input[2 * n + 1]);
        // Comparing bits also tells 0 from -0, which a float comparison would accept as equal.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(y[0]), std::bit_cast<std::uint32_t>(block[2 * n]))
            << start << " frame " << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(y[1]),
                  std::bit_cast<std::uint32_t>(block[2 * n + 1]))
            << start << " frame " << n;
      }
      at += count;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(framed.drift_phase),
              std::bit_cast<std::uint64_t>(blocked.drift_phase))
        << start;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(framed.phase),
              std::bit_cast<std::uint64_t>(blocked.phase))
        << start;
  }
}

}  // namespace
}  // namespace veltrane::fx
