/*
 * Exercises a stereo delay with crossfaded time changes, feedback, crossfeed, ducking and a
 * swinging read position. Values are flattened to an array and built into a unit, which then takes
 * the tempo as an argument with each frame or block. Impulses and ramps reveal delay times, a tone
 * reveals pitch, and silence reveals the tail. Several tests run two units from equal state, one
 * by frames and one by blocks, and require equal bits in the output and in the state left behind,
 * since later blocks continue from that state.
 */
#include "core/fx/units/delay/stereo_delay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "core/fx/units/delay/echo.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/fx/units/delay/tone_peak.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

struct StereoDelayValues {
  // At 48 kHz the default times are 480 and 960 frames, different on purpose so that swapped sides
  // would show. With no feedback, swing or ducking and full wet, an impulse is expected back at
  // exactly 1.
  double left_ms = 10, right_ms = 20, feedback = 0, crossfeed = 0, low_cut = 0, high_cut = 172800,
         lfo_rate = 0.4, depth_ms = 0, phase = 90, duck_db = 0, duck_release = 250, width = 1,
         mix = 1, left_beats = 0, right_beats = 0;
  std::array<double, kStereoDelayValueCount> array() const {
    // The position in this list decides which parameter a value sets, so it must follow the unit's
    // order and not just the field names.
    return {left_ms, right_ms, feedback,     crossfeed, low_cut, high_cut,   lfo_rate,   depth_ms,
            phase,   duck_db,  duck_release, width,     mix,     left_beats, right_beats};
  }
};

StereoDelay make_stereo_delay(const StereoDelayValues& values, double rate = 48000) {
  auto layout = stereo_delay_layout(rate);
  EXPECT_TRUE(layout.has_value());
  const auto all = values.array();
  return stereo_delay_new(*layout, all);
}

TEST(StereoDelay, SideTimesFollowBeatsAtTheTempo) {
  struct Case {
    double ms, beats, tempo, frames;
  };
  // Frames are beats * 60 / tempo * 48000, so 1 beat at 120 gives 24000. Four beats at 60 would be
  // 192000 and stop at 96000; 0.001 beats would be 24 and rise to 48. With 0 beats the
  // milliseconds count: 340 * 48 = 16320.
  const Case cases[] = {{340, 1, 120, 24000},
                        {340, 4, 60, 96000},
                        {340, 0, 120, 16320},
                        {340, 0.001, 120, 48},
                        {5, 0.5, 120, 12000}};
  for (const Case& c : cases) {
    const auto times = stereo_delay_side_times(c.ms, c.beats, 100, 0, c.tempo, 48000);
    EXPECT_DOUBLE_EQ(times[0], c.frames) << c.beats << " at " << c.tempo;
    // The right side has 100 ms and no beats, so it must stay at 4800 whatever the left side and
    // the tempo do.
    EXPECT_DOUBLE_EQ(times[1], 4800);
  }
}

TEST(StereoDelay, ImpulseLandsAtEachSidesTime) {
  StereoDelay unit = make_stereo_delay({.left_ms = 10, .right_ms = 20});
  int left_at = -1, right_at = -1;
  for (int n = 0; n < 2000; ++n) {
    const auto out = stereo_delay_process(unit, n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f, 120);
    // Keeps the first non-zero frame; as the impulse went in at frame 0, that index is the delay
    // itself.
    if (out[0] != 0 && left_at < 0) left_at = n;
    if (out[1] != 0 && right_at < 0) right_at = n;
    if (n == 480) {
      EXPECT_EQ(out[0], 1.0f);
    }
  }
  EXPECT_EQ(left_at, 480);
  EXPECT_EQ(right_at, 960);
  // Synced: one beat at 240 BPM.
  StereoDelay synced = make_stereo_delay({.left_beats = 1});
  stereo_delay_process(synced, 1, 0, 240);
  // One beat at 240 lasts 0.25 s, or 12000 frames. The impulse was call 0 and this loop makes
  // calls 1 to 11999, so the next call is the one that must return it.
  for (int n = 1; n < 12000; ++n) ASSERT_EQ(stereo_delay_process(synced, 0, 0, 240)[0], 0) << n;
  EXPECT_EQ(stereo_delay_process(synced, 0, 0, 240)[0], 1.0f);
}

// A ramp input makes the output show the read position: out = n - delay.
TEST(StereoDelay, TimeChangesCrossfadeOneAfterTheOther) {
  StereoDelayValues values{.left_ms = 10};
  StereoDelay unit = make_stereo_delay(values);
  int n = 0;
  // Feeds the next ramp value on the left and returns the delay in frames. Since n has already
  // moved on, n - 1 is the value just fed.
  const auto step = [&] {
    const auto out = stereo_delay_process(unit, static_cast<float>(n), 0, 120);
    ++n;
    return static_cast<double>(n - 1) - out[0];  // the delay read
  };
  while (n < 2000) step();
  // By now the ramp has run for 2000 frames, well past both the old delay of 480 and the new one
  // of 960, so neither read meets the initial silence.
  values.left_ms = 20;
  stereo_delay_set_parameters(unit, values.array());
  for (int k = 0; k < 1152; ++k) {
    // Changes the target in the middle of a running crossfade. The loop goes on expecting 960 as
    // its end, so the new 30 ms must neither restart nor bend the fade.
    if (k == 100) {
      values.left_ms = 30;  // waits for the first crossfade
      stereo_delay_set_parameters(unit, values.array());
    }
    // The crossfade lasts 1152 frames, or 24 ms. On a ramp, blending the reads at 480 and 960
    // looks like a single read in between: at k = 576, u and the weight are both 0.5 and the delay
    // reads 720.
    const float u = static_cast<float>(k) / 1152.0f;
    const double weight = (3.0f - 2.0f * u) * u * u;
    ASSERT_NEAR(step(), 480 + 480 * weight, 1e-3) << k;
  }
  EXPECT_EQ(step(), 960);  // the second change starts here, at weight 0
  // Starts at 1 because the check above already used the first frame of the second crossfade.
  // After 1151 more frames the delay must be exactly 30 ms, or 1440 frames.
  for (int k = 1; k < 1152; ++k) step();
  EXPECT_EQ(step(), 1440);
}

// A 1 kHz tone through a change of delay: the crossfade keeps its pitch,
// where the echo's slewed read plays it at half speed while gliding.
TEST(StereoDelay, TimeChangeKeepsThePitchOfASteadyTone) {
  const auto tone = [](int n) {
    return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * n / 48000.0));
  };
  StereoDelayValues values{.left_ms = 100};
  StereoDelay delay = make_stereo_delay(values);
  const std::array<double, kEchoValueCount> echo_values{100, 0, 1, 4500, 80, 0, 0, 0, 0, 1};
  EchoUnit echo = echo_build(echo_history_frames(1000, 48000), 48000, echo_values);
  int n = 0;
  // 10000 frames are more than the 4800 of the starting delay, so both units put out the steady
  // tone before the time changes.
  for (; n < 10000; ++n) {
    stereo_delay_process(delay, tone(n), 0, 120);
    echo_process_frame(echo, tone(n), 0);
  }
  // The tone has a period of 1 ms, so 231.25 ms puts the new read a quarter period away from the
  // old one. The blend then has to move the phase, which is harder on the pitch than a whole
  // number of periods.
  values.left_ms = 231.25;
  stereo_delay_set_parameters(delay, values.array());
  std::array<double, kEchoValueCount> echo_longer = echo_values;
  echo_longer[0] = 300;
  echo_update(echo, echo_longer);
  std::vector<float> delayed, echoed;
  // Collects just the 1152 frames of the crossfade. The echo has 200 ms, or 9600 frames, to cover;
  // at half speed its delay grows by half a frame per frame, so it is still gliding when the
  // capture ends.
  for (int k = 0; k < 1152; ++k, ++n) {
    delayed.push_back(stereo_delay_process(delay, tone(n), 0, 120)[0]);
    echoed.push_back(echo_process_frame(echo, tone(n), 0)[0]);
  }
  // The search range of 200 to 2000 Hz holds both expected peaks, so either unit could be caught
  // behaving like the other.
  EXPECT_NEAR(test_tone::peak_frequency(delayed, 48000, 200, 2000), 1000, 1);
  EXPECT_NEAR(test_tone::peak_frequency(echoed, 48000, 200, 2000), 500, 10);
}

TEST(StereoDelay, EdgeSettings) {
  // Mix 0 passes the input bit for bit while the lines fill.
  StereoDelay dry = make_stereo_delay({.feedback = 0.9, .mix = 0});
  for (int n = 0; n < 3000; ++n) {
    // At n = 0 the sine is 0 and the input is the subnormal 1e-39, which must come through
    // unflushed. On the other frames the addend is lost in rounding.
    const float in = static_cast<float>(std::sin(n * 0.01)) * 0.3f + 1e-39f;
    const auto out = stereo_delay_process(dry, in, -in, 120);
    ASSERT_EQ(out[0], in);
    ASSERT_EQ(out[1], -in);
  }
  EXPECT_NE(dry.left.non_zero, 0u);

  // Ducking 0 dB never reduces the wet signal; low cut 0 keeps its state at 0.
  StereoDelay plain = make_stereo_delay({.feedback = 0.5, .low_cut = 0, .duck_db = 0});
  for (int n = 0; n < 3000; ++n) {
    // The input lasts 500 frames, so frames 480 to 499 carry the first echo while the input is
    // still at full level, which is when ducking would bite hardest.
    const float in = n < 500 ? 1.0f : 0.0f;
    const auto out = stereo_delay_process(plain, in, in, 120);
    if (n >= 480 && n < 500) {
      ASSERT_EQ(out[0], 1.0f) << n;
    }
    ASSERT_EQ(plain.low_cut_left, 0.0f);
  }
  // A depth of 0 is what switches ducking off; the envelope still follows the input.
  EXPECT_EQ(plain.duck_depth, 0.0f);
  EXPECT_GT(plain.envelope, 0.0f);
  // 12 dB of ducking at full level.
  StereoDelay ducked = make_stereo_delay({.duck_db = 12});
  // The depth is 10^(12 / 20) - 1, about 2.98, so 1 + depth is the gain ratio for 12 dB.
  EXPECT_NEAR(ducked.duck_depth, std::pow(10.0, 0.6) - 1, 1e-6);
}

TEST(StereoDelay, SilentAfterResetAndAfterItsTail) {
  // Feedback, crossfeed and both filters are on, so sound goes round the lines many times and the
  // filter states have to die out as well.
  StereoDelay unit = make_stereo_delay({.left_ms = 340,
                                        .right_ms = 435,
                                        .feedback = 0.38,
                                        .crossfeed = 0.35,
                                        .low_cut = 95,
                                        .high_cut = 6500,
                                        .depth_ms = 0.22});
  EXPECT_TRUE(stereo_delay_is_silent(unit));
  for (int n = 0; n < 100; ++n) stereo_delay_process(unit, 0.5f, -0.5f, 120);
  EXPECT_FALSE(stereo_delay_is_silent(unit));
  int frames = 0;
  // Bounded so that a tail which does not end fails the check below instead of looping forever.
  while (!stereo_delay_is_silent(unit) && frames < 10000000) {
    stereo_delay_process(unit, 0, 0, 120);
    ++frames;
  }
  EXPECT_TRUE(stereo_delay_is_silent(unit));
  EXPECT_EQ(unit.high_cut_left, 0.0f);
  // Puts signal back into the lines, so the reset is tested on a sounding unit and not on one
  // already silent.
  for (int n = 0; n < 100; ++n) stereo_delay_process(unit, 0.5f, -0.5f, 120);
  stereo_delay_reset(unit);
  EXPECT_TRUE(stereo_delay_is_silent(unit));
  EXPECT_FALSE(unit.initialised);
  EXPECT_EQ(unit.phase, 0);
}

TEST(StereoDelay, BlocksGiveTheFramesBitsAsTheFeedbackFiltersFadeOut) {
  // Filter states set by hand just above the binary32 subnormals, with
  // silence in the lines and at the inputs: each filter step turns them
  // subnormal, where the frame flushes them, and the block must too.
  for (const double low_cut : {0.0, 95.0}) {
    StereoDelay unit = make_stereo_delay({.feedback = 0.5,
                                          .crossfeed = 0.35,
                                          .low_cut = low_cut,
                                          .high_cut = 6500,
                                          .depth_ms = 0.2,
                                          .width = 0.6,
                                          .mix = 0.4});
    // Runs a few silent frames first, so that the states below are planted in a unit that has
    // already started.
    for (int n = 0; n < 4; ++n) stereo_delay_process(unit, 0.0f, 0.0f, 120);
    // The smallest normal binary32 value is about 1.18e-38, so one decay step can take these below
    // it. With low cut 0 the state has to be 0, as a running unit would keep it there.
    unit.low_cut_left = low_cut == 0 ? 0.0f : 3e-38f;
    unit.low_cut_right = low_cut == 0 ? 0.0f : -2e-38f;
    unit.high_cut_left = 1.5e-38f;
    unit.high_cut_right = -4e-38f;
    // Copied after the states are planted and before any block runs, so both units begin with the
    // same bits.
    StereoDelay framed = unit;
    std::vector<float> block(2 * 300, 0.0f);
    // Steps of 64 leave a last block of 300 - 256 = 44 frames, hence the minimum.
    for (std::size_t at = 0; at < 300; at += 64) {
      stereo_delay_process_block(unit, block.data() + 2 * at, std::min<std::size_t>(64, 300 - at),
                                 120);
    }
    for (std::size_t n = 0; n < 300; ++n) {
      const auto y = stereo_delay_process(framed, 0.0f, 0.0f, 120);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y[0]), std::bit_cast<std::uint32_t>(block[2 * n]))
          << low_cut << " frame " << n;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y[1]), std::bit_cast<std::uint32_t>(block[2 * n + 1]))
          << low_cut << " frame " << n;
    }
    // The output alone could hide a difference here, since values this small may vanish in the
    // mix; the filter states are therefore compared directly.
    for (const auto& [a, b] : {std::pair{framed.low_cut_left, unit.low_cut_left},
                               std::pair{framed.low_cut_right, unit.low_cut_right},
                               std::pair{framed.high_cut_left, unit.high_cut_left},
                               std::pair{framed.high_cut_right, unit.high_cut_right}}) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << low_cut;
    }
    EXPECT_EQ(stereo_delay_is_silent(framed), stereo_delay_is_silent(unit)) << low_cut;
  }
}

TEST(StereoDelay, BlocksGiveTheFramesBitsAsTheReadsWrapAroundShortLines) {
  // Lines of 211 frames, so the four samples of a read straddle the end of
  // the line at every offset, with times whose modulated reads come near
  // both the newest sample and the line's end.
  struct Case {
    // The values differ in how far reads swing and in which stages are active; the name is printed
    // on failure to tell the cases apart.
    StereoDelayValues values;
    const char* name;
  };
  // As a scale for the 211-frame lines: 3.5 ms is 168 frames, and a swing of 0.5 ms is 24 frames.
  const std::array<Case, 4> cases{{
      {{.left_ms = 1, .right_ms = 3.5, .depth_ms = 0.5, .mix = 1}, "wide swing"},
      {{.left_ms = 0.2,
        .right_ms = 4,
        .feedback = 0.7,
        .crossfeed = 0.3,
        .low_cut = 80,
        .high_cut = 9000,
        .lfo_rate = 7,
        .depth_ms = 0.15,
        .duck_db = 9,
        .width = 0.6,
        .mix = 0.5},
       "short and narrowed"},
      {{.left_ms = 2, .right_ms = 2, .feedback = 0.4, .lfo_rate = 3, .depth_ms = 1, .phase = 0},
       "in phase"},
      {{.left_ms = 3, .right_ms = 1.5, .depth_ms = 0, .duck_db = 4, .mix = 0}, "dry"},
  }};
  const std::array<std::size_t, 6> sizes{1, 7, 64, 33, 256, 2};
  for (const Case& c : cases) {
    auto layout = stereo_delay_layout(48000);
    ASSERT_TRUE(layout.has_value());
    // The length is changed in the layout before either unit is built from it, so both get lines
    // of the same short length.
    for (DelayLine& line : layout->lines) line.frames = 211;
    const auto all = c.values.array();
    StereoDelay blocked = stereo_delay_new(*layout, all);
    StereoDelay framed = stereo_delay_new(*layout, all);
    // 3000 frames go round a 211-frame line about 14 times, so block boundaries fall at many
    // different places relative to its end.
    constexpr std::size_t kFrames = 3000;
    std::vector<float> block(2 * kFrames);
    std::uint32_t seed = 12345;
    for (float& x : block) {
      seed = seed * 1664525u + 1013904223u;
      x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    // The block function overwrites its buffer, so the input is copied first for the frame run.
    const std::vector<float> input = block;
    for (std::size_t at = 0, n = 0; at < kFrames; ++n) {
      const std::size_t count = std::min(sizes[n % sizes.size()], kFrames - at);
      stereo_delay_process_block(blocked, block.data() + 2 * at, count, 120);
      at += count;
    }
    for (std::size_t n = 0; n < kFrames; ++n) {
      const auto y = stereo_delay_process(framed, input[2 * n], input[2 * n + 1], 120);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y[0]), std::bit_cast<std::uint32_t>(block[2 * n]))
          << c.name << " frame " << n;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y[1]), std::bit_cast<std::uint32_t>(block[2 * n + 1]))
          << c.name << " frame " << n;
    }
    // Compares the stored lines as well, because a wrong write could otherwise stay unheard until
    // a later read reaches it.
    EXPECT_EQ(framed.left.items, blocked.left.items) << c.name;
    EXPECT_EQ(framed.right.items, blocked.right.items) << c.name;
    EXPECT_EQ(framed.left.non_zero, blocked.left.non_zero) << c.name;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(framed.envelope),
              std::bit_cast<std::uint32_t>(blocked.envelope))
        << c.name;
  }
}

TEST(StereoDelay, BlocksAtEveryVectorLevelGiveTheFramesBits) {
  // Stretches of every remainder of a four-frame step; lines of the kind's
  // length, where a slow shallow swing keeps a read's whole part over many
  // frames, and short ones, where the reads straddle the line's end; a deep
  // fast swing moves the whole part within a step. A phase outside a turn
  // (a negative one, or one past it) takes the general sines and cosines.
  struct Case {
    StereoDelayValues values;
    // Zero keeps the length given by the layout; another value replaces it in both lines.
    std::uint64_t line_frames;
    const char* name;
    double start_phase = 0;
  };
  const std::array<Case, 8> cases{{
      {{.left_ms = 340,
        .right_ms = 435,
        .feedback = 0.38,
        .crossfeed = 0.35,
        .low_cut = 95,
        .high_cut = 6500,
        .depth_ms = 0.22,
        .mix = 0.25},
       0,
       "defaults"},
      {{.left_ms = 30,
        .right_ms = 45,
        .feedback = 0.8,
        .crossfeed = 0.6,
        .high_cut = 3000,
        .lfo_rate = 8,
        .depth_ms = 6,
        .phase = 180,
        .duck_db = 12,
        .duck_release = 20,
        .width = 1.7,
        .mix = 0.7},
       0,
       "deep fast swing, ducked and widened"},
      {{.left_ms = 12,
        .right_ms = 12,
        .feedback = 0.5,
        .low_cut = 400,
        .lfo_rate = 2,
        .depth_ms = 1,
        .phase = 0,
        .width = 0,
        .mix = 1},
       0,
       "in phase, mono wet"},
      {{.left_ms = 1, .right_ms = 3.5, .feedback = 0.6, .depth_ms = 0.5, .mix = 1}, 211, "short"},
      {{.left_ms = 3,
        .right_ms = 2,
        .feedback = 0.3,
        .low_cut = 80,
        .lfo_rate = 7,
        .depth_ms = 0.9,
        .duck_db = 9,
        .width = 0.6,
        .mix = 0.5},
       211,
       "short, swinging and narrowed"},
      {{.left_ms = 20, .right_ms = 25, .feedback = 0.4, .depth_ms = 0.3, .duck_db = 6, .mix = 0},
       0,
       "dry"},
      {{.left_ms = 30, .right_ms = 45, .feedback = 0.5, .lfo_rate = 4, .depth_ms = 2, .mix = 0.6},
       0,
       "phase past a turn",
       1.75},
      {{.left_ms = 30, .right_ms = 45, .feedback = 0.5, .lfo_rate = 6, .depth_ms = 2, .mix = 0.6},
       211,
       "negative phase",
       -0.01},
  }};
  // The remainders by four are 0, 1, 1, 2, 3, 0, 1, 0 and 3, so each remainder occurs. Sizes 1 and
  // 3 are shorter than a single four-frame step.
  const std::array<std::size_t, 9> sizes{64, 1, 5, 6, 7, 8, 33, 256, 3};
  constexpr std::size_t kFrames = 6000;
  std::vector<float> input(2 * kFrames);
  std::uint32_t seed = 777;
  for (float& x : input) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }
  for (const Case& c : cases) {
    auto layout = stereo_delay_layout(48000);
    ASSERT_TRUE(layout.has_value());
    if (c.line_frames != 0) {
      for (DelayLine& line : layout->lines) line.frames = c.line_frames;
    }
    const auto all = c.values.array();
    // The frame run is done once per case, outside any level limit, and serves as the reference
    // for the block runs at the different vector levels.
    StereoDelay framed = stereo_delay_new(*layout, all);
    framed.phase = c.start_phase;
    std::vector<float> reference(2 * kFrames);
    for (std::size_t n = 0; n < kFrames; ++n) {
      const auto y = stereo_delay_process(framed, input[2 * n], input[2 * n + 1], 120);
      reference[2 * n] = y[0];
      reference[2 * n + 1] = y[1];
    }
    for (const cpu::VectorLevel level :
         {cpu::VectorLevel::Scalar, cpu::VectorLevel::Sse41, cpu::VectorLevel::Avx,
          cpu::VectorLevel::Avx2, cpu::VectorLevel::Avx512f}) {
      // Levels above what the processor offers are skipped, so how much this test covers depends
      // on the machine it runs on.
      if (cpu::detected_vector_level() < level) continue;
      // The limit is in place before the unit is built and lasts to the end of this pass, so
      // construction and processing see the same level.
      const cpu::ScopedVectorLevelLimit limit(level);
      StereoDelay blocked = stereo_delay_new(*layout, all);
      // Must match the reference's start and be set before the first block; otherwise the swings
      // would differ from the first frame on.
      blocked.phase = c.start_phase;
      std::vector<float> block = input;
      for (std::size_t at = 0, m = 0; at < kFrames; ++m) {
        const std::size_t count = std::min(sizes[m % sizes.size()], kFrames - at);
        stereo_delay_process_block(blocked, block.data() + 2 * at, count, 120);
        at += count;
      }
      // Samples are interleaved, so index i belongs to frame i / 2, with even indices on the left.
      for (std::size_t i = 0; i < block.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(reference[i]),
                  std::bit_cast<std::uint32_t>(block[i]))
            << c.name << ", " << cpu::vector_level_name(level) << ", sample " << i;
      }
      EXPECT_EQ(framed.left.items, blocked.left.items) << c.name << cpu::vector_level_name(level);
      EXPECT_EQ(framed.right.items, blocked.right.items) << c.name << cpu::vector_level_name(level);
      EXPECT_EQ(framed.left.non_zero, blocked.left.non_zero) << c.name;
      EXPECT_EQ(framed.right.non_zero, blocked.right.non_zero) << c.name;
      for (const auto& [a, b] : {std::pair{framed.envelope, blocked.envelope},
                                 std::pair{framed.low_cut_left, blocked.low_cut_left},
                                 std::pair{framed.low_cut_right, blocked.low_cut_right},
                                 std::pair{framed.high_cut_left, blocked.high_cut_left},
                                 std::pair{framed.high_cut_right, blocked.high_cut_right}}) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b))
            << c.name << ", " << cpu::vector_level_name(level);
      }
      // The phase is a double, so it is compared over 64 bits; a rounding difference too small to
      // hear now could grow over later blocks.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(framed.phase),
                std::bit_cast<std::uint64_t>(blocked.phase))
          << c.name;
    }
  }
}

TEST(StereoDelay, AudioThreadOperationsDoNotAllocate) {
  StereoDelay unit =
      make_stereo_delay({.feedback = 0.5, .low_cut = 100, .depth_ms = 1, .duck_db = 6});
  // This and the unit are built before the scope opens, because construction sets up the delay
  // lines and is not part of the audio thread's work.
  StereoDelayValues changed{.left_ms = 30, .low_cut = 200, .phase = 10, .duck_db = 3};
  test::RealTimeScope real_time;
  for (int n = 0; n < 256; ++n) stereo_delay_process(unit, 0.5f, -0.5f, 120);
  stereo_delay_set_parameters(unit, changed.array());
  // The left time went from 10 to 30 ms, so these 256 frames fall within the 1152-frame crossfade
  // and cover that path too.
  for (int n = 0; n < 256; ++n) stereo_delay_process(unit, 0.5f, -0.5f, 90);
  stereo_delay_reset(unit);
  (void)stereo_delay_is_silent(unit);
}

}  // namespace
}  // namespace veltrane::fx
