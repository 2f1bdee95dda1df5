/*
 * Checks the stereo phaser at three levels: its sound, measured from impulse responses and signal
 * energy; its control path, read from the coefficients, ramps, tap weights and phase inside the
 * unit; and the function that reports the sweep range without building a unit. Settings start from
 * the descriptor defaults and are applied at construction or by a later update. Coefficients are
 * recomputed at a fixed frame interval and ramped in between, so several tests depend on exact
 * frame counts. The longest test compares the block form with the frame form bit by bit.
 */
#include "core/fx/units/modulation/stereo_phaser.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/cpu/cpu_features.hpp"
#include "tests/fx/units/modulation/modulation_values.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;
using modulation_test::modulation_kind_values;

StereoPhaser make_stereo_phaser(std::initializer_list<std::pair<P, double>> set) {
  return stereo_phaser_new(48000, modulation_kind_values(EffectKindId::StereoPhaser, set));
}

// The frequency a stage coefficient k = (t - 1)/(t + 1) sits at.
double stage_hz(double k) { return std::atan((1 + k) / (1 - k)) * 48000 / 3.141592653589793; }

TEST(StereoPhaser, LatticeChainIsAnAllpass) {
  // The setting is an index into the four taps, not a number of stages; 0 and 3 are the first and
  // the last.
  for (const double stages : {0.0, 3.0}) {
    // Depth 0 holds the sweep still, since a transfer function can be measured only on a chain
    // that doesn't change in time. The spread keeps the stages at different frequencies, so the
    // result doesn't rest on identical stages.
    StereoPhaser unit = make_stereo_phaser({{P::Depth, 0},
                                            {P::Feedback, 0},
                                            {P::Mix, 1},
                                            {P::PhaserStages, stages},
                                            {P::PhaserSpread, 1.5},
                                            {P::LowCutHz, 0}});
    std::vector<double> impulse(8192);
    for (std::size_t n = 0; n < impulse.size(); ++n) {
      impulse[n] = stereo_phaser_process(unit, n == 0 ? 1.0f : 0.0f, 0, 120)[0];
    }
    for (int k = 1; k <= 40; ++k) {
      const double hz = 20.0 * std::pow(1000.0, k / 40.0);
      const double db = 20 * std::log10(std::abs(modulation_test::response_at(impulse, hz, 48000)));
      // The stage state is binary64, which permits a tighter bound than a chain with binary32
      // state would.
      EXPECT_NEAR(db, 0, 1e-4) << stages << " at " << hz;
    }
  }
}

TEST(StereoPhaser, BlocksGiveTheFramesBitsFromAnyState) {
  // States the sounding unit rarely reaches, set by hand: tails about to
  // turn subnormal (so that the flushes act), silence, a feedback in the
  // binary32 subnormals, and a state that is not finite; each at every
  // tap, through the block form and frame by frame from the same unit.
  struct Start {
    std::string name;
    double state;
    float feedback;
    float input;
  };
  // The smallest normal binary64 value; results below it are subnormal.
  const double tiny = std::numeric_limits<double>::min();
  const Start starts[] = {
      {"subnormal tails", 3 * tiny, 0.0f, 0.0f},
      {"normal tails turning subnormal", 1e-306, 1e-38f, 0.0f},
      {"silence", 0.0, 0.0f, 0.0f},
      {"a subnormal feedback", 0.0, 2e-39f, 0.0f},
      {"tails at the binary32 subnormals", 1e-40, 0.0f, 0.0f},
      {"not finite", std::numeric_limits<double>::quiet_NaN(), 0.0f, 0.25f},
      {"infinite", std::numeric_limits<double>::infinity(), 0.0f, 0.25f},
      {"sounding", 0.3, 0.2f, 0.5f},
  };
  for (const Start& start : starts) {
    for (const double stages : {0.0, 1.0, 2.0, 3.0}) {
      for (const double bass : {0.0, 240.0}) {
        // At 16 kHz a control-rate step comes every fourth frame.
        const double rate = bass == 0 ? 48000 : 16000;
        StereoPhaser unit = stereo_phaser_new(
            rate, modulation_kind_values(EffectKindId::StereoPhaser, {{P::PhaserStages, stages},
                                                                      {P::LowCutHz, bass},
                                                                      {P::Feedback, 0.8},
                                                                      {P::LfoRateHz, 7.0}}));
        // Thirty frames end halfway through a control interval at both rates (30 = 2 x 12 + 6 = 7
        // x 4 + 2). The runs below therefore start inside a ramp with live increments, not on a
        // boundary.
        for (int n = 0; n < 30; ++n) stereo_phaser_process(unit, 0.1f, -0.1f, 120);
        for (StereoPhaserChannel& channel : unit.channels) {
          for (std::size_t i = 0; i < channel.state.size(); ++i) {
            channel.state[i] = start.state * static_cast<double>(i % 3 == 0 ? -1 : 1 + i);
          }
          // The feedback is set apart from the stage state, so that a subnormal or zero feedback
          // can be paired with other tails.
          channel.feedback = start.feedback;
        }
        // Blocks shorter than a settled run, and one longer.
        for (const auto& [level, chunk] : {std::pair{cpu::VectorLevel::Scalar, std::size_t{37}},
                                           std::pair{cpu::VectorLevel::Avx, std::size_t{37}},
                                           std::pair{cpu::VectorLevel::Scalar, std::size_t{200}},
                                           std::pair{cpu::VectorLevel::Avx, std::size_t{200}}}) {
          // Levels the processor lacks are skipped, as running them would fault.
          if (cpu::detected_vector_level() < level) continue;
          // The limit lasts until the end of this pass, so the block run and the frame run work
          // under the same level.
          const cpu::ScopedVectorLevelLimit limit(level);
          // Both runs start from copies and the prepared unit is never advanced, so each level and
          // block length sees the same start.
          StereoPhaser framed = unit;
          StereoPhaser blocked = unit;
          std::vector<float> block;
          // A hundred frames of input are followed by a hundred of silence, so the tails are also
          // compared while they decay. The right side gets a different signal, which exposes
          // mixed-up channels.
          for (int n = 0; n < 200; ++n) {
            const float x = n < 100 ? start.input : 0.0f;
            block.push_back(x);
            block.push_back(-0.5f * x);
          }
          // Blocks of 37 leave a last one of 15 frames, since 5 x 37 = 185; blocks of 200 take
          // everything in one call.
          for (std::size_t at = 0; at < 200; at += chunk) {
            stereo_phaser_process_block(blocked, block.data() + 2 * at,
                                        std::min<std::size_t>(chunk, 200 - at), 120);
          }
          const std::string where = start.name + " at tap " + std::to_string(stages) +
                                    " with bass " + std::to_string(bass) + " at " +
                                    std::to_string(rate) + " Hz, " + cpu::vector_level_name(level) +
                                    ", blocks of " + std::to_string(chunk);
          for (int n = 0; n < 200; ++n) {
            const float x = n < 100 ? start.input : 0.0f;
            const auto y = stereo_phaser_process(framed, x, -0.5f * x, 120);
            // Bits are compared because a NaN is unequal to itself and 0 equals -0; a comparison
            // of values would fail on the first and miss the second.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(y[0]),
                      std::bit_cast<std::uint32_t>(block[2 * n]))
                << where << " frame " << n;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(y[1]),
                      std::bit_cast<std::uint32_t>(block[2 * n + 1]))
                << where << " frame " << n;
          }
          // Equal output isn't enough: a difference left in the state would surface only in later
          // frames, so what the next call builds on is compared too.
          for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
              ASSERT_EQ(std::bit_cast<std::uint64_t>(framed.channels[ch].state[i]),
                        std::bit_cast<std::uint64_t>(blocked.channels[ch].state[i]))
                  << where << " stage " << i;
              ASSERT_EQ(std::bit_cast<std::uint64_t>(framed.channels[ch].coefficient[i]),
                        std::bit_cast<std::uint64_t>(blocked.channels[ch].coefficient[i]))
                  << where << " stage " << i;
              ASSERT_EQ(std::bit_cast<std::uint64_t>(framed.channels[ch].increment[i]),
                        std::bit_cast<std::uint64_t>(blocked.channels[ch].increment[i]))
                  << where << " stage " << i;
            }
            ASSERT_EQ(std::bit_cast<std::uint32_t>(framed.channels[ch].feedback),
                      std::bit_cast<std::uint32_t>(blocked.channels[ch].feedback))
                << where;
            for (std::size_t b = 0; b < 2; ++b) {
              ASSERT_EQ(std::bit_cast<std::uint32_t>(framed.channels[ch].bass[b]),
                        std::bit_cast<std::uint32_t>(blocked.channels[ch].bass[b]))
                  << where;
            }
          }
          EXPECT_EQ(stereo_phaser_is_silent(framed), stereo_phaser_is_silent(blocked)) << where;
        }
      }
    }
  }
}

TEST(StereoPhaser, BassProtectionKeepsTheLowBandDry) {
  // The 20 Hz tone lies far below the 800 Hz cut, so even at full wet it must come out at its
  // original level.
  StereoPhaser unit = make_stereo_phaser({{P::LowCutHz, 800}, {P::Mix, 1}});
  double in_energy = 0, out_energy = 0;
  for (int n = 0; n < 4 * 48000; ++n) {
    const auto x = static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * 20 * n / 48000.0));
    const auto out = stereo_phaser_process(unit, x, x, 120);
    // The first two seconds let the filters settle; the two that are measured hold 40 whole cycles
    // of the tone.
    if (n >= 2 * 48000) {
      in_energy += static_cast<double>(x) * x;
      out_energy += static_cast<double>(out[0]) * out[0];
    }
  }
  EXPECT_NEAR(10 * std::log10(out_energy / in_energy), 0, 0.1);
}

TEST(StereoPhaser, CoefficientsMoveEveryTwelveFramesWithRamps) {
  // The sweep has to be moving, or successive ramps could have equal increments and a new one
  // would go unnoticed.
  StereoPhaser unit = make_stereo_phaser({{P::LfoRateHz, 5}});
  EXPECT_EQ(unit.interval, 12u);
  // Taken before the first frame, so that frame 0 is compared too.
  std::array<double, kStereoPhaserStages> increments = unit.channels[0].increment;
  for (int n = 0; n < 240; ++n) {
    stereo_phaser_process(unit, 0.1f, 0.1f, 120);
    const bool moved = unit.channels[0].increment != increments;
    increments = unit.channels[0].increment;
    // Frame 0 sets the coefficients directly; ramps start at 12, 24, ...
    EXPECT_EQ(moved, n % 12 == 0 && n != 0) << n;
  }
}

TEST(StereoPhaser, StageCountChangeCrossfadesWithTheShortTimeConstant) {
  StereoPhaser unit = make_stereo_phaser({{P::PhaserStages, 0}});
  EXPECT_EQ(unit.weights, (std::array<double, 4>{1, 0, 0, 0}));
  stereo_phaser_update(unit,
                       modulation_kind_values(EffectKindId::StereoPhaser, {{P::PhaserStages, 3}}));
  // No input is needed, because the weights move with the frames and not with the signal.
  for (int n = 0; n < 168; ++n) stereo_phaser_process(unit, 0, 0, 120);
  // 3.5 ms at 48 kHz is 168 frames: one time constant.
  EXPECT_NEAR(unit.weights[3], 1 - std::exp(-1.0), 0.01);
  int frames = 168;
  // The loop waits for exactly 1, which needs a final snap: a bare exponential would still be
  // about 7e-6 short after 2000 frames. The second condition keeps the loop finite.
  while (unit.weights[3] != 1 && frames < 48000) {
    stereo_phaser_process(unit, 0, 0, 120);
    ++frames;
  }
  EXPECT_EQ(unit.weights, (std::array<double, 4>{0, 0, 0, 1}));
  EXPECT_LT(frames, 2000);
}

TEST(StereoPhaser, StereoOffsetPutsTheRightStagesAnOctaveAbove) {
  // Twelve semitones are split evenly, half an octave down on the left and half up on the right:
  // 500 Hz becomes about 353.6 and 707.1. Zero depth and spread put all stages of a side on one
  // frequency.
  StereoPhaser unit = make_stereo_phaser(
      {{P::PhaserStereoOffset, 12}, {P::Depth, 0}, {P::PhaserSpread, 0}, {P::Frequency, 500}});
  // One frame is enough, as the first one sets the coefficients without a ramp.
  stereo_phaser_process(unit, 0, 0, 120);
  for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
    const double left = stage_hz(unit.channels[0].coefficient[i]);
    const double right = stage_hz(unit.channels[1].coefficient[i]);
    EXPECT_NEAR(left, 500 / std::sqrt(2.0), 1e-6) << i;
    EXPECT_NEAR(right / left, 2, 1e-9) << i;
  }
}

TEST(StereoPhaser, TempoLockAndEnvelopeDriveTheSweep) {
  // One beat per cycle at 120: 2 Hz; an 0.125-beat floor holds it at 16 Hz.
  StereoPhaser synced = make_stereo_phaser({{P::CycleBeats, 1}});
  // At 2 Hz a cycle takes 24000 frames, so 12000 reach half a turn.
  for (int n = 0; n < 12000; ++n) stereo_phaser_process(synced, 0, 0, 120);
  EXPECT_NEAR(synced.phase, 0.5, 1e-9);
  // Unheld, 0.01 beats would be 200 Hz; at the 16 Hz limit a cycle is 3000 frames and 1500 are
  // half of it.
  StereoPhaser floored = make_stereo_phaser({{P::CycleBeats, 0.01}});
  for (int n = 0; n < 1500; ++n) stereo_phaser_process(floored, 0, 0, 120);
  EXPECT_NEAR(floored.phase, 0.5, 1e-9);
  // Envelope blend 1 follows the envelope alone: silence sits at x = -1.
  StereoPhaser enveloped =
      make_stereo_phaser({{P::PhaserEnvelope, 1}, {P::PhaserSpread, 0}, {P::Depth, 1}});
  stereo_phaser_process(enveloped, 0, 0, 120);
  // Full depth reaches 2.5 octaves to each side of the centre, so the lower end is 870 / 5.657,
  // about 153.8 Hz.
  EXPECT_NEAR(stage_hz(enveloped.channels[0].coefficient[0]), 870 * std::exp2(-2.5), 1e-6);
}

TEST(StereoPhaser, MixZeroResetAndShape) {
  // The bass split is on, so the exact equality also shows that splitting leaves no rounding in
  // the dry path.
  StereoPhaser unit = make_stereo_phaser({{P::Mix, 0}, {P::LowCutHz, 200}});
  for (int n = 0; n < 2000; ++n) {
    const float x = static_cast<float>(std::sin(n * 0.3));
    const auto out = stereo_phaser_process(unit, x, 0.25f * x, 120);
    ASSERT_EQ(out[0], x);
    ASSERT_EQ(out[1], 0.25f * x);
  }
  // The wet chain runs even when it isn't heard, so it holds state for the reset to clear.
  EXPECT_FALSE(stereo_phaser_is_silent(unit));
  stereo_phaser_reset(unit);
  EXPECT_TRUE(stereo_phaser_is_silent(unit));
  EXPECT_FALSE(unit.ramping);
  const std::vector<double> fifteen(15, 0.5);
  EXPECT_THAT([&] { stereo_phaser_new(48000, fifteen); },
              veltrane::test::ThrowsInternalError("stereo phaser descriptor shape"));
}

TEST(StereoPhaserSweepRange, BindsAndEvaluatesTheSweepLaw) {
  // The result holds, for the left and then the right side, the lowest, centre and highest
  // frequency. Depth 0.65 gives 0.65 x 2.5 = 1.625 octaves, a factor of 3.084: 870 / 3.084 = 282.1
  // and 870 x 3.084 = 2683.4.
  const auto plain = stereo_phaser_sweep_range(48000, 870, 0.65, 0);
  ASSERT_TRUE(plain.has_value());
  for (const auto& side : *plain) {
    EXPECT_NEAR(side[0], 282.1, 0.05);
    EXPECT_EQ(side[1], 870);
    EXPECT_NEAR(side[2], 2683.4, 0.05);
  }
  const auto capped = stereo_phaser_sweep_range(48000, 6000, 1, 0);
  ASSERT_TRUE(capped.has_value());
  EXPECT_NEAR((*capped)[0][0], 1060.7, 0.05);
  // Unlimited, the top would be 6000 x 5.657, about 33.9 kHz; it stops at 0.45 x 48000.
  EXPECT_EQ((*capped)[0][2], 21600);
  const auto offset = stereo_phaser_sweep_range(48000, 870, 0.65, 12);
  ASSERT_TRUE(offset.has_value());
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR((*offset)[0][i], (*plain)[0][i] / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR((*offset)[1][i], (*plain)[1][i] * std::sqrt(2.0), 1e-9);
  }
  // Values outside their ranges are clamped: the centre to 0.45 x rate, the
  // depth to 1, the offset to -12 (so the right side sits half an octave low).
  const auto clamped = stereo_phaser_sweep_range(8000, 9000, 5, -40);
  ASSERT_TRUE(clamped.has_value());
  // The left centre would move up by half an octave to about 5091 Hz, but the same ceiling of 3600
  // holds it.
  EXPECT_EQ((*clamped)[0][1], 3600);
  EXPECT_NEAR((*clamped)[1][1], 3600 / std::sqrt(2.0), 1e-9);
  // Half an octave and 2.5 octaves make three in all: 3600 / 8 = 450 Hz.
  EXPECT_NEAR((*clamped)[1][0], 3600 / std::sqrt(2.0) / std::exp2(2.5), 1e-9);
}

TEST(StereoPhaserSweepRange, RefusesWhatTheBindingRefuses) {
  const auto non_finite = stereo_phaser_sweep_range(48000, NAN, 0.65, 0);
  ASSERT_FALSE(non_finite.has_value());
  EXPECT_EQ(non_finite.error(), EffectGraphError::invalid("non-finite physical effect parameter"));
  // A NaN passes no comparison, so a range check has to be written to reject it; here it must give
  // the sample rate error and not the one for parameters.
  for (const float rate : {7999.0f, 384001.0f, NAN}) {
    const auto refused = stereo_phaser_sweep_range(rate, 870, 0.65, 0);
    ASSERT_FALSE(refused.has_value()) << rate;
    EXPECT_EQ(refused.error(), EffectGraphError::invalid_sample_rate()) << rate;
  }
}

}  // namespace
}  // namespace veltrane::fx
