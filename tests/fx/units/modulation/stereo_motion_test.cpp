/*
 * Checks the unit that serves both tremolo and auto-pan by feeding constant or known signals, so
 * that the output shows the channel gains directly. Settings go through the descriptor defaults
 * into a unit, whose phase advances with each processed frame and is read back to measure the
 * rate. The waveform function is also tested by itself. The last test runs two equal units, one
 * frame by frame and one in blocks, and demands identical bits in output and phase.
 */
#include "core/fx/units/modulation/stereo_motion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/fx/units/modulation/modulation_values.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;
using modulation_test::modulation_kind_values;

// The kind has to match the mode, because the values are laid out in the slot order of that kind's
// descriptors. A key the kind doesn't have is ignored without an error.
StereoMotion make_motion(StereoMotionMode mode, std::initializer_list<std::pair<P, double>> set) {
  const EffectKindId kind =
      mode == StereoMotionMode::Tremolo ? EffectKindId::StereoTremolo : EffectKindId::AutoPan;
  return stereo_motion_new(48000, mode, modulation_kind_values(kind, set));
}

TEST(StereoMotion, TremoloGainStaysBetweenOneLessDepthAndOne) {
  struct Case {
    double depth, shape, symmetry;
  };
  // Depth 0.7 should swing the gain between 0.3 and 1. The other cases vary shape and symmetry,
  // which may bend the curve but must not move its ends.
  for (const Case c : {Case{0.7, 0, 0.5}, Case{1, 0, 0.5}, Case{0.4, 1, 0.2}, Case{1, 0.5, 0.9}}) {
    StereoMotion unit = make_motion(StereoMotionMode::Tremolo, {{P::Depth, c.depth},
                                                                {P::WaveShape, c.shape},
                                                                {P::PulseWidth, c.symmetry},
                                                                {P::LfoRateHz, 10}});
    // Both start outside the gain range of 0 to 1, so the first frame replaces them.
    float low = 2, high = -1;
    // At 10 Hz and 48 kHz, 4800 frames are exactly one cycle, so both extremes are visited.
    for (int n = 0; n < 4800; ++n) {
      const auto out = stereo_motion_process(unit, 1, 1, 120);
      low = std::min(low, out[0]);
      high = std::max(high, out[0]);
    }
    EXPECT_GE(low, 1 - c.depth - 1e-6) << c.depth;
    // The bound above allows only rounding below the floor; this one proves that the floor is
    // actually reached, within the coarseness of sampling the cycle.
    EXPECT_NEAR(low, 1 - c.depth, 1e-3) << c.depth;
    EXPECT_LE(high, 1.0f) << c.depth;
    EXPECT_NEAR(high, 1, 1e-3) << c.depth;
  }
}

TEST(StereoMotion, TremoloChannelsMoveTogetherOrInOpposition) {
  for (const double right_phase : {0.0, 180.0}) {
    StereoMotion unit =
        make_motion(StereoMotionMode::Tremolo, {{P::Depth, 1}, {P::StereoPhase, right_phase}});
    for (int n = 0; n < 2000; ++n) {
      const auto out = stereo_motion_process(unit, 1, 1, 120);
      if (right_phase == 0) {
        ASSERT_EQ(out[0], out[1]) << n;
      } else {
        // At full depth opposed gains are complementary: when the left is at 0.8 the right is at
        // 0.2.
        ASSERT_NEAR(out[0] + out[1], 1.0f, 1e-6) << n;
      }
    }
  }
}

TEST(StereoMotion, AutoPanCentreAndDepth) {
  struct Case {
    double centre, left, right;
  };
  // The squares of the two gains add up to 2 in each case, so total power stays constant, and the
  // centre passes at unity instead of 3 dB down.
  for (const Case c : {Case{0, 1, 1}, Case{-1, std::sqrt(2.0), 0}, Case{1, 0, std::sqrt(2.0)}}) {
    StereoMotion unit = make_motion(StereoMotionMode::AutoPan, {{P::Depth, 0}, {P::Pan, c.centre}});
    for (int n = 0; n < 100; ++n) {
      const auto out = stereo_motion_process(unit, 0.5f, 0.5f, 120);
      ASSERT_FLOAT_EQ(out[0], static_cast<float>(0.5 * c.left)) << c.centre;
      ASSERT_FLOAT_EQ(out[1], static_cast<float>(0.5 * c.right)) << c.centre;
    }
  }
}

// The arguments are phase, symmetry and shape. Symmetry is the share of the period spent falling:
// at 0.1 the zero crossings lie halfway through each part, at 0.05 and at 0.1 + 0.45 = 0.55. In
// the shaped case phase 1/6 gives c = cos(60 degrees) = 0.5, hence 3.5/4 = 0.875.
TEST(StereoMotion, SymmetryWarpsTheCycle) {
  EXPECT_DOUBLE_EQ(motion_waveform(0.25, 0.5, 0), std::cos(3.141592653589793 / 2));
  // Symmetry 0.1: from +1 down to -1 in a tenth of the period.
  EXPECT_DOUBLE_EQ(motion_waveform(0, 0.1, 0), 1);
  EXPECT_NEAR(motion_waveform(0.05, 0.1, 0), 0, 1e-15);
  EXPECT_DOUBLE_EQ(motion_waveform(0.1, 0.1, 0), -1);
  EXPECT_NEAR(motion_waveform(0.55, 0.1, 0), 0, 1e-15);
  // Shape 1: the rounded square 7c/(6|c| + 1).
  EXPECT_DOUBLE_EQ(motion_waveform(1.0 / 6, 0.5, 1), 7 * 0.5 / 4);
}

TEST(StereoMotion, TempoLockedRate) {
  struct Case {
    double beats, tempo;
    int period_frames;
  };
  // One beat at 120 is 2 Hz; 0.01 beats at 480 would be 800 Hz, held at 30.
  for (const Case c : {Case{1, 120, 24000}, Case{0.01, 480, 1600}, Case{0, 120, 12632}}) {
    StereoMotion unit = make_motion(StereoMotionMode::Tremolo, {{P::CycleBeats, c.beats}});
    for (int n = 0; n < c.period_frames / 2; ++n) stereo_motion_process(unit, 0, 0, c.tempo);
    EXPECT_NEAR(unit.phase, 0.5, 1e-4) << c.beats;
    for (int n = c.period_frames / 2; n < c.period_frames; ++n) {
      stereo_motion_process(unit, 0, 0, c.tempo);
    }
    // Rounding can leave the phase just under 1 or just past the wrap, so the distance to 0 is
    // taken around the circle.
    EXPECT_NEAR(std::min(unit.phase, 1 - unit.phase), 0, 1e-4) << c.beats;
  }
}

TEST(StereoMotion, MixZeroAndDepthZeroPassTheInput) {
  for (const auto mode : {StereoMotionMode::Tremolo, StereoMotionMode::AutoPan}) {
    for (const auto& set : {std::pair{P::Mix, 0.0}, std::pair{P::Depth, 0.0}}) {
      // The pan is centred because at depth 0 an off-centre pan would still scale the channels.
      StereoMotion unit = make_motion(mode, {set, {P::Pan, 0}});
      for (int n = 0; n < 1000; ++n) {
        const float x = static_cast<float>(std::sin(n * 0.37));
        // The channels carry opposite signs, so a swap or a mix between them would show.
        const auto out = stereo_motion_process(unit, x, -x, 120);
        ASSERT_EQ(out[0], x);
        ASSERT_EQ(out[1], -x);
      }
    }
  }
  StereoMotion unit = make_motion(StereoMotionMode::Tremolo, {});
  // Moves the phase off zero, so that the reset has something to undo.
  stereo_motion_process(unit, 0, 0, 120);
  stereo_motion_reset(unit);
  EXPECT_EQ(unit.phase, 0);
  const std::vector<double> six(6, 0.5);
  EXPECT_THAT([&] { stereo_motion_new(48000, StereoMotionMode::Tremolo, six); },
              veltrane::test::ThrowsInternalError("stereo motion descriptor shape"));
}

TEST(StereoMotion, BlocksGiveTheFramesBitsForEveryStartingPhase) {
  // A phase within a turn takes the shorter cosines; one past a turn or a
  // negative one the general ones, until the wrap brings it back.
  const std::array<std::size_t, 6> sizes{64, 1, 7, 256, 33, 5};
  constexpr std::size_t kFrames = 4000;
  std::vector<float> input(2 * kFrames);
  std::uint32_t seed = 31;
  for (float& x : input) {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly; dividing by 2^23 and subtracting 1 maps them to -1 up
    // to just below 1.
    x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }
  for (const StereoMotionMode mode : {StereoMotionMode::Tremolo, StereoMotionMode::AutoPan}) {
    // At 6 Hz the phase moves 0.000125 a frame, so 0.999 wraps after about 8 frames and -0.01
    // reaches zero after about 80, both in the middle of a block.
    for (const double start : {0.0, 0.999, 1.25, -0.01}) {
      const auto settings = {std::pair{P::LfoRateHz, 6.0}, std::pair{P::Depth, 0.8}};
      StereoMotion framed = make_motion(mode, settings);
      StereoMotion blocked = make_motion(mode, settings);
      framed.phase = start;
      blocked.phase = start;
      // The block form overwrites its buffer, so it works on a copy and the input stays intact for
      // the frame run.
      std::vector<float> block = input;
      for (std::size_t at = 0, m = 0; at < kFrames; ++m) {
        // The six sizes add up to 366 and repeat; the last block is cut to the 12 frames left
        // after 3988.
        const std::size_t count = std::min(sizes[m % sizes.size()], kFrames - at);
        stereo_motion_process_block(blocked, block.data() + 2 * at, count, 120);
        at += count;
      }
      for (std::size_t n = 0; n < kFrames; ++n) {
        const auto y = stereo_motion_process(framed, input[2 * n], input[2 * n + 1], 120);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(y[0]), std::bit_cast<std::uint32_t>(block[2 * n]))
            << start << " frame " << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(y[1]),
                  std::bit_cast<std::uint32_t>(block[2 * n + 1]))
            << start << " frame " << n;
      }
      EXPECT_EQ(std::bit_cast<std::uint64_t>(framed.phase),
                std::bit_cast<std::uint64_t>(blocked.phase))
          << start;
    }
  }
}

}  // namespace
}  // namespace veltrane::fx
