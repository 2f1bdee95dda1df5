/*
 * Checks the tremolo both by its sound and by its inner state: tempo-locked rate, opposed bands,
 * exact passthrough, pick protection, lamp smoothing and reset. The frame-by-frame function is the
 * reference, and the last two tests hold the block function to it bit for bit, in output and in
 * state, at each vector level the machine offers. Units are plain values, so copying one before
 * any processing gives two that start alike. Noise comes from a seeded integer generator, which
 * makes each run repeat the same samples.
 */
#include "core/fx/units/modulation/harmonic_tremolo.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu/cpu_features.hpp"
#include "tests/fx/units/modulation/modulation_values.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;
using modulation_test::modulation_kind_values;

HarmonicTremolo make_tremolo(std::initializer_list<std::pair<P, double>> set,
                             double division_beats = 0) {
  // The length of the division in beats travels apart from the parameter values, so a tempo-locked
  // test has to pass both. With 0 beats the tempo does not set the rate.
  return harmonic_tremolo_new(48000, modulation_kind_values(EffectKindId::HarmonicTremolo, set),
                              division_beats);
}

TEST(HarmonicTremolo, DivisionRateFollowsTheTempoWithinItsLimits) {
  struct Case {
    double tempo;
    double hz;
  };
  // "1/8" is half a beat: 4 Hz at 120; tempi count as 20..480.
  for (const Case c : {Case{120, 4}, Case{10, 20.0 / 30}, Case{1000, 16}}) {
    HarmonicTremolo unit = make_tremolo({{P::TremoloDivision, 4}}, 0.5);
    const int frames = 4800;
    for (int n = 0; n < frames; ++n) harmonic_tremolo_process(unit, 0, 0, c.tempo);
    const double expected = c.hz * frames / 48000;
    // The phase is a fraction of a cycle and wraps at 1. In 0.1 s a rate of 16 Hz runs 1.6 cycles,
    // so 0.6 is expected.
    EXPECT_NEAR(unit.phase, expected - std::floor(expected), 1e-9) << c.tempo;
  }
}

TEST(HarmonicTremolo, BandsInOppositionAtHalfACycle) {
  // A lamp time of 0 takes the smoothing out, so the LFO values follow the wave directly and can
  // be compared as exact opposites.
  HarmonicTremolo unit = make_tremolo({{P::TremoloBandPhase, 180},
                                       {P::TremoloLampMs, 0},
                                       {P::WaveShape, 0},
                                       {P::TremoloProtection, 0}});
  for (int n = 0; n < 20000; ++n) {
    harmonic_tremolo_process(unit, 0.1f, 0.1f, 120);
    // Full low gain meets the high band's minimum.
    ASSERT_NEAR(unit.lfo[0], -unit.lfo[1], 1e-9) << n;
    ASSERT_NEAR(unit.lfo[2], -unit.lfo[3], 1e-9) << n;
  }
}

TEST(HarmonicTremolo, DepthZeroWithFlatTrimsReturnsTheInput) {
  // The mixes cover the wet path alone, the dry path alone and a blend, and each must return the
  // very same value. For that the two bands have to add up to the input without a rounding error
  // left over.
  for (const double mix : {1.0, 0.0, 0.4}) {
    HarmonicTremolo unit =
        make_tremolo({{P::TremoloLowDepth, 0}, {P::TremoloHighDepth, 0}, {P::Mix, mix}});
    std::uint32_t seed = 3;
    for (int n = 0; n < 5000; ++n) {
      seed = seed * 1664525u + 1013904223u;
      // 24 random bits fit a float exactly, so x is a multiple of 2^-24 in [-0.5, 0.5) and halving
      // it for the right channel is exact too.
      const float x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
      const auto out = harmonic_tremolo_process(unit, x, 0.5f * x, 120);
      ASSERT_EQ(out[0], x) << mix;
      ASSERT_EQ(out[1], 0.5f * x) << mix;
    }
  }
}

TEST(HarmonicTremolo, ADryStretchRunsTheUnitAsAWetOne) {
  // A mix of 0 passes the input, yet the crossover, LFOs and detectors run
  // on: once the mix opens, the unit sounds as one that was wet all along.
  HarmonicTremolo dry = make_tremolo({{P::Mix, 0.0}});
  HarmonicTremolo wet = make_tremolo({{P::Mix, 1.0}});
  std::uint32_t seed = 11;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  };
  for (int n = 0; n < 3000; ++n) {
    // Drawn once and given to both units. A separate draw for each would advance the seed and feed
    // them different signals.
    const float x = next();
    harmonic_tremolo_process(dry, x, -x, 120);
    harmonic_tremolo_process(wet, x, -x, 120);
  }
  // Only the mix changes. The update must keep the running state, because the next loop relies on
  // what the dry unit gathered so far.
  harmonic_tremolo_update(
      dry, modulation_kind_values(EffectKindId::HarmonicTremolo, {{P::Mix, 1.0}}), 0);
  for (int n = 0; n < 3000; ++n) {
    const float x = next();
    const auto a = harmonic_tremolo_process(dry, x, 0.3f * x, 120);
    const auto b = harmonic_tremolo_process(wet, x, 0.3f * x, 120);
    // Compared from the first frame after the update, so the new mix has to apply at once, and any
    // state that had stood still while dry would show here.
    ASSERT_EQ(a[0], b[0]) << n;
    ASSERT_EQ(a[1], b[1]) << n;
  }
}

TEST(HarmonicTremolo, PickProtectionEasesTheDepthOnAnAttack) {
  HarmonicTremolo unit = make_tremolo({{P::TremoloProtection, 1}});
  // 100 ms of very quiet input let the detector settle, and steady playing must leave the
  // protection at exactly 0.
  for (int n = 0; n < 4800; ++n) harmonic_tremolo_process(unit, 0.001f, 0.001f, 120);
  EXPECT_EQ(unit.protection, 0);
  harmonic_tremolo_process(unit, 0.9f, 0.9f, 120);
  // A single loud frame has to be enough, since protection that built up slowly would come after
  // the attack it is meant for.
  EXPECT_GT(unit.protection, 0.5);
  const double after_attack = unit.protection;
  // 48 frames are 1 ms, so this is 95 ms of silence, one time constant, after which about 37 % of
  // the protection should remain.
  for (int n = 0; n < 48 * 95; ++n) harmonic_tremolo_process(unit, 0, 0, 120);
  // Recovers with the 95 ms pick recovery.
  EXPECT_NEAR(unit.protection, after_attack * std::exp(-1.0), 0.05);
}

TEST(HarmonicTremolo, OpticalResponseSmoothsTheEdges) {
  HarmonicTremolo instant = make_tremolo({{P::TremoloLampMs, 0}, {P::WaveShape, 1}});
  HarmonicTremolo lamp = make_tremolo({{P::TremoloLampMs, 20}, {P::WaveShape, 1}});
  // A coefficient of 1 moves the LFO all the way to its target in each frame, which is what makes
  // this unit the unsmoothed reference.
  EXPECT_EQ(instant.optical_attack, 1);
  double largest_instant = 0, largest_lamp = 0;
  double last_instant = 0, last_lamp = 0;
  for (int n = 0; n < 48000; ++n) {
    harmonic_tremolo_process(instant, 0, 0, 120);
    harmonic_tremolo_process(lamp, 0, 0, 120);
    // The first frame has no predecessor: the last values still hold their initial 0, and the jump
    // from there is not an edge of the wave.
    if (n > 0) {
      largest_instant = std::max(largest_instant, std::fabs(instant.lfo[0] - last_instant));
      largest_lamp = std::max(largest_lamp, std::fabs(lamp.lfo[0] - last_lamp));
    }
    last_instant = instant.lfo[0];
    last_lamp = lamp.lfo[0];
  }
  EXPECT_LT(largest_lamp, 0.5 * largest_instant);
}

TEST(HarmonicTremolo, ResetSilenceAndShape) {
  HarmonicTremolo unit = make_tremolo({});
  // Fills the state first, so that the checks after the reset do not pass merely because the unit
  // was new.
  for (int n = 0; n < 1000; ++n) harmonic_tremolo_process(unit, 0.3f, 0.2f, 120);
  EXPECT_FALSE(harmonic_tremolo_is_silent(unit));
  harmonic_tremolo_reset(unit);
  EXPECT_TRUE(harmonic_tremolo_is_silent(unit));
  EXPECT_EQ(unit.phase, 0);
  EXPECT_FALSE(unit.started);
  // Each value is an ordinary number, so it is the count of 16 alone that has to be refused.
  const std::vector<double> sixteen(16, 0.5);
  EXPECT_THAT([&] { harmonic_tremolo_new(48000, sixteen, 0); },
              veltrane::test::ThrowsInternalError("harmonic tremolo descriptor shape"));
}

TEST(HarmonicTremolo, BlocksGiveTheFramesBitsAtEveryVectorLevel) {
  struct Case {
    const char* name;
    // An initializer_list only refers to its elements. The arrays stay alive here because the
    // cases are initialised in place; assigning a new braced list to this member later would leave
    // it dangling.
    std::initializer_list<std::pair<P, double>> set;
    double division_beats;
  };
  const Case cases[] = {
      {"defaults", {}, 0},
      {"uneven symmetry", {{P::PulseWidth, 0.3}, {P::WaveShape, 1}}, 0},
      {"instant lamp", {{P::TremoloLampMs, 0}}, 0},
      {"negative stereo phase", {{P::StereoPhase, -180}, {P::TremoloBandPhase, 0}}, 0},
      {"fast and dry", {{P::LfoRateHz, 24}, {P::Mix, 0}}, 0},
      {"tempo locked", {{P::TremoloDivision, 4}, {P::TremoloBandPhase, 360}}, 0.5},
      {"narrowest symmetry", {{P::PulseWidth, 0.1}, {P::StereoPhase, -90}}, 0},
      {"widest symmetry", {{P::PulseWidth, 0.9}, {P::TremoloBandPhase, 270}}, 0},
      // Depths past their range, where the bands' products overflow or
      // come near the subnormals.
      {"extreme depths", {{P::TremoloLowDepth, 0x1p-1000}, {P::TremoloHighDepth, 1e308}}, 0},
  };
  // Sizes of 1, 3, 7 and 100 leave remainders beside the vector width, and the changing order
  // makes blocks start at shifting positions. One pass is 431 frames, so 48 rounds make 3448, well
  // past the silent stretch.
  const std::size_t sizes[] = {1, 7, 64, 100, 256, 3};
  for (const Case& c : cases) {
    for (const cpu::VectorLevel level :
         {cpu::VectorLevel::Scalar, cpu::VectorLevel::Avx, cpu::VectorLevel::Avx2}) {
      // Levels are ordered, so this skips those above what the machine can run.
      if (cpu::detected_vector_level() < level) continue;
      const cpu::ScopedVectorLevelLimit limit(level);
      const std::string where = std::string(c.name) + ", " + cpu::vector_level_name(level);
      HarmonicTremolo framed = make_tremolo(c.set, c.division_beats);
      // Copied before the first frame, so both units start from the same state.
      HarmonicTremolo blocked = framed;
      std::uint32_t seed = 5;
      std::size_t frame = 0;
      for (int round = 0; round < 48; ++round) {
        const std::size_t count = sizes[static_cast<std::size_t>(round) % std::size(sizes)];
        std::vector<float> block;
        std::vector<float> expected;
        for (std::size_t n = 0; n < count; ++n) {
          seed = seed * 1664525u + 1013904223u;
          // Quiet stretches and loud attacks, for the pick detector, and
          // silence long enough for the crossover to flush to zero.
          const std::size_t at = frame + n;
          // Gives noise up to 0.9 for 40 frames in every 500 and about 0.01 between them, apart
          // from the 1000 silent frames. The position counts across blocks, so the pattern does
          // not depend on the block sizes.
          const float gain = at >= 1200 && at < 2200 ? 0.0f : at % 500 < 40 ? 1.8f : 0.02f;
          const float x = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * gain;
          block.push_back(x);
          block.push_back(-0.7f * x);
          // Runs before the block call, which overwrites its input. Samples are interleaved, so
          // count frames take 2 * count floats.
          const auto y = harmonic_tremolo_process(framed, x, -0.7f * x, 133);
          expected.push_back(y[0]);
          expected.push_back(y[1]);
        }
        harmonic_tremolo_process_block(blocked, block.data(), count, 133);
        for (std::size_t i = 0; i < block.size(); ++i) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(expected[i]),
                    std::bit_cast<std::uint32_t>(block[i]))
              << where << " frame " << frame + i / 2;
        }
        frame += count;
      }
      // Comparing bits also tells 0 from -0, which an ordinary comparison would let through.
      const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
      // Equal output could still hide a state that has drifted and would be heard only later, so
      // the state is compared as well.
      EXPECT_EQ(bits(framed.phase), bits(blocked.phase)) << where;
      for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(bits(framed.lfo[k]), bits(blocked.lfo[k])) << where << " LFO " << k;
      }
      for (std::size_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(bits(framed.crossover_state[ch]), bits(blocked.crossover_state[ch])) << where;
      }
      EXPECT_EQ(bits(framed.peak), bits(blocked.peak)) << where;
      EXPECT_EQ(bits(framed.envelope), bits(blocked.envelope)) << where;
      EXPECT_EQ(bits(framed.protection), bits(blocked.protection)) << where;
      EXPECT_EQ(framed.started, blocked.started) << where;
    }
  }
}

TEST(HarmonicTremolo, BlocksFlushThePickDetectorAsTheFramesDo) {
  // A burst, then silence long enough for the peak, its envelope and the
  // protection (at its quickest recovery) to decay below the flush level
  // and stay at zero.
  for (const cpu::VectorLevel level :
       {cpu::VectorLevel::Scalar, cpu::VectorLevel::Avx, cpu::VectorLevel::Avx2}) {
    if (cpu::detected_vector_level() < level) continue;
    const cpu::ScopedVectorLevelLimit limit(level);
    const std::string where = cpu::vector_level_name(level);
    // The 12 ms recovery is short against the 2.08 s the loop covers. That leaves a factor of
    // about e^-173, which a double still holds, so a protection of exactly 0 comes from the flush
    // and not from underflow.
    HarmonicTremolo framed = make_tremolo({{P::ReleaseMs, 12}});
    HarmonicTremolo blocked = framed;
    constexpr std::size_t kBlock = 256;
    bool flushed = false;
    for (std::size_t at = 0; at < 100000; at += kBlock) {
      std::vector<float> block(2 * kBlock);
      std::vector<float> expected(2 * kBlock);
      for (std::size_t n = 0; n < kBlock; ++n) {
        // The burst ends 44 frames into the second block, so the change to silence falls inside a
        // block and not on its edge.
        const float x = at + n < 300 ? (n % 2 == 0 ? 0.9f : -0.6f) : 0.0f;
        block[2 * n] = x;
        block[2 * n + 1] = 0.5f * x;
        const auto y = harmonic_tremolo_process(framed, x, 0.5f * x, 120);
        expected[2 * n] = y[0];
        expected[2 * n + 1] = y[1];
      }
      harmonic_tremolo_process_block(blocked, block.data(), kBlock, 120);
      for (std::size_t i = 0; i < block.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(expected[i]), std::bit_cast<std::uint32_t>(block[i]))
            << where << " frame " << at + i / 2;
      }
      const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
      // Checked after each block and not just at the end, where both units would be at zero even
      // if one had flushed earlier than the other.
      ASSERT_EQ(bits(framed.peak), bits(blocked.peak)) << where << " frame " << at;
      ASSERT_EQ(bits(framed.envelope), bits(blocked.envelope)) << where << " frame " << at;
      ASSERT_EQ(bits(framed.protection), bits(blocked.protection)) << where << " frame " << at;
      // Remembers whether all three were zero at the same block end. If the signal or the times
      // change so that this is never reached, the expectation after the loop fails instead of
      // letting the test pass without a flush.
      flushed = flushed || (framed.peak == 0 && framed.envelope == 0 && framed.protection == 0);
    }
    EXPECT_TRUE(flushed) << where;
  }
}

}  // namespace
}  // namespace veltrane::fx
