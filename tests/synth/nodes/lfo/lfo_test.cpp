// The LFO on both phase laws: wrap and exactness of the phase, the waveform
// values at known phases, a held phase, and the dispatch's rate prelude,
// restart and checkpoint copy.
#include "core/synth/nodes/lfo/lfo.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "platform/cpu/cpu_features.hpp"
#include "tests/synth/nodes/dispatched_node.hpp"

namespace veltrane::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const LfoLegacyPhase& legacy_of(const LfoState& state) {
  return std::get<LfoLegacyPhase>(state.phase);
}
const PhaseAccumulator64& accumulator_of(const LfoState& state) {
  return std::get<LfoAccuratePhase>(state.phase).accumulator;
}

TEST(Lfo, LegacyPhaseWrapsOnceInOneSecondAtOneHertz) {
  LfoState state = lfo_new(48000.0, LfoWaveform::Sine, 1.0f, LfoPhaseLaw::LegacyF32);
  EXPECT_EQ(legacy_of(state).increment, 1.0f / 48000.0f);
  int wraps = 0;
  float previous = legacy_of(state).phase;
  for (int i = 0; i < 48000; ++i) {
    lfo_step(state);
    const float phase = legacy_of(state).phase;
    if (phase < previous) ++wraps;
    EXPECT_GE(phase, 0.0f);
    EXPECT_LT(phase, 1.0f);
    previous = phase;
  }
  EXPECT_EQ(wraps, 1);
  // Binary32 steps drift a little; the wrap lands near the start.
  EXPECT_LT(std::fmin(previous, 1.0f - previous), 1e-3f);
}

TEST(Lfo, AccuratePhaseReturnsExactlyToZero) {
  for (const double rate : {48000.0, 44100.0, 96000.0}) {
    LfoState state = lfo_new(rate, LfoWaveform::Sine, 1.0f, LfoPhaseLaw::Accurate);
    EXPECT_EQ(accumulator_of(state).period, rate);
    for (int i = 0; i < static_cast<int>(rate); ++i) lfo_step(state);
    EXPECT_EQ(accumulator_of(state).hi, 0.0) << rate;
    EXPECT_EQ(accumulator_of(state).lo, 0.0) << rate;
    EXPECT_EQ(lfo_step(state), 0.0f) << rate;  // sin of phase 0
  }
}

TEST(Lfo, StateRateAndFrequencyAreSanitised) {
  struct Case {
    double voice_rate;
    float control;
    double rate;
    float frequency;
  };
  const Case cases[] = {
      {48000.0, 1.0f, 48000.0, 1.0f},
      {4000.0, 50.0f, 8000.0, 40.0f},
      {std::numeric_limits<double>::quiet_NaN(), kNaN, 8000.0, 1.0f},
      {192000.0, -3.0f, 192000.0, 0.0f},
  };
  for (const Case& c : cases) {
    const LfoState accurate =
        lfo_new(c.voice_rate, LfoWaveform::Sine, c.control, LfoPhaseLaw::Accurate);
    EXPECT_EQ(accumulator_of(accurate).period, c.rate);
    EXPECT_EQ(std::get<LfoAccuratePhase>(accurate.phase).frequency, c.frequency);
    const LfoState legacy =
        lfo_new(c.voice_rate, LfoWaveform::Sine, c.control, LfoPhaseLaw::LegacyF32);
    EXPECT_EQ(legacy_of(legacy).rate, static_cast<float>(c.rate));
    EXPECT_EQ(legacy_of(legacy).increment, c.frequency / static_cast<float>(c.rate));
  }
}

TEST(Lfo, TriangleIsMinusOneAtZeroAndOneAtHalf) {
  LfoState legacy = lfo_new(48000.0, LfoWaveform::Triangle, 40.0f, LfoPhaseLaw::LegacyF32);
  EXPECT_EQ(lfo_step(legacy), -1.0f);
  std::get<LfoLegacyPhase>(legacy.phase).phase = 0.5f;
  EXPECT_EQ(lfo_step(legacy), 1.0f);

  // 40 Hz at 48000: 600 samples are exactly half a cycle.
  LfoState accurate = lfo_new(48000.0, LfoWaveform::Triangle, 40.0f, LfoPhaseLaw::Accurate);
  EXPECT_EQ(lfo_step(accurate), -1.0f);
  for (int i = 1; i < 600; ++i) lfo_step(accurate);
  EXPECT_EQ(lfo_step(accurate), 1.0f);
  // A quarter further the sine law would read 1 too; the triangle reads 0.
  for (int i = 1; i < 300; ++i) lfo_step(accurate);
  EXPECT_EQ(lfo_step(accurate), 0.0f);
}

TEST(Lfo, ZeroFrequencyHoldsThePhase) {
  for (const LfoPhaseLaw law : {LfoPhaseLaw::LegacyF32, LfoPhaseLaw::Accurate}) {
    LfoState state = lfo_new(48000.0, LfoWaveform::Sine, 3.0f, law);
    for (int i = 0; i < 1000; ++i) lfo_step(state);
    lfo_set_frequency(state, 0.0f);
    const float held = lfo_step(state);
    EXPECT_NE(held, 0.0f);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(lfo_step(state), held);
    // The held value is the waveform at the held phase: 3 Hz for 1000 samples.
    EXPECT_NEAR(held, std::sin(2.0 * M_PI * 3000.0 / 48000.0), 1e-4);
  }
}

// The dispatch writes the prelude's rate (NaN 1 Hz, 50 as 40, -3 as 0) before
// each step and scales the sample by depth and offset; the accurate law keeps
// the voice rate as its period.
TEST(LfoDispatch, PreludeRateDepthAndOffset) {
  struct Case {
    float control;
    float hz;
  };
  const Case cases[] = {{kNaN, 1.0f}, {50.0f, 40.0f}, {-3.0f, 0.0f}, {7.5f, 7.5f}};
  for (const std::uint8_t law : {0, 1}) {
    for (const Case& c : cases) {
      test::DispatchedNode node(test::descriptor_of(ProcessorKind::Lfo, 0, 0, law),
                                {c.control, 0.5f, 0.25f, 0}, 0, 1);
      LfoState reference = lfo_new(48000.0, LfoWaveform::Sine, 1.0f,
                                   law == 0 ? LfoPhaseLaw::LegacyF32 : LfoPhaseLaw::Accurate);
      lfo_set_frequency(reference, c.hz);
      for (int i = 0; i < 2000; ++i) {
        node.step();
        ASSERT_EQ(node.outputs[0], lfo_step(reference) * 0.5f + 0.25f)
            << int(law) << " " << c.control << " sample " << i;
      }
    }
  }
  test::DispatchedNode accurate(test::descriptor_of(ProcessorKind::Lfo, 0, 0, 1), {1, 1, 0, 0}, 0,
                                1);
  for (int i = 0; i < 48000; ++i) accurate.step();
  const auto& state = ProcessorStateAccess::get<ProcessorKind::Lfo>(accurate.state);
  EXPECT_EQ(accumulator_of(state).period, 48000.0);
  EXPECT_EQ(accumulator_of(state).hi, 0.0);
}

TEST(LfoDispatch, RestartCopyAndTriangleMode) {
  for (const std::uint8_t law : {0, 1}) {
    test::DispatchedNode lfo(test::descriptor_of(ProcessorKind::Lfo, 0, 1, law), {5, 1, 0, 0}, 0,
                             1);
    lfo.step();
    EXPECT_EQ(lfo.outputs[0], -1.0f);  // the triangle starts at -1
    for (int i = 0; i < 777; ++i) lfo.step();
    const float moving = lfo.outputs[0];

    // A copy continues exactly as its source.
    test::DispatchedNode copy(test::descriptor_of(ProcessorKind::Lfo, 0, 1, law), {5, 1, 0, 0}, 0,
                              1);
    copy.copy_from(lfo);
    for (int i = 0; i < 500; ++i) {
      lfo.step();
      copy.step();
      ASSERT_EQ(copy.outputs[0], lfo.outputs[0]) << int(law) << " sample " << i;
    }

    // "Restart on note" below 0.5 keeps the phase; at 0.5 the note restarts it.
    lfo.controls[3] = 0.4f;
    lfo.start_note();
    lfo.step();
    EXPECT_NE(lfo.outputs[0], -1.0f);
    lfo.controls[3] = 0.5f;
    lfo.start_note();
    lfo.step();
    EXPECT_EQ(lfo.outputs[0], -1.0f);
    lfo.step();
    lfo.controls[3] = 0.0f;
    lfo.reset();
    lfo.step();
    EXPECT_EQ(lfo.outputs[0], -1.0f) << int(law);
    EXPECT_NE(moving, -1.0f);
  }
}

// LFOs stepped side by side, at every vector level the processor has: both
// laws and shapes among the lanes, rates that hold, move and change every
// few samples; each lane's values are bit for bit the single steps'.
TEST(Lfo, LanesStepAsEachLfoAlone) {
  const float rates[] = {0.3f, 0.0f, 40.0f, 7.25f, 13.0f};
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const cpu::ScopedVectorLevelLimit limit(static_cast<cpu::VectorLevel>(level));
    for (std::size_t count = 1; count <= 18; count += 17 / 4) {
      SCOPED_TRACE(std::string(cpu::vector_level_name(static_cast<cpu::VectorLevel>(level))) +
                   ", " + std::to_string(count) + " lanes");
      std::vector<LfoState> alone;
      for (std::size_t j = 0; j < count; ++j) {
        alone.push_back(lfo_new(48000.0 * static_cast<double>(1 + j % 4),
                                j % 5 == 4 ? LfoWaveform::Triangle : LfoWaveform::Sine, 1.0f,
                                j % 3 == 2 ? LfoPhaseLaw::LegacyF32 : LfoPhaseLaw::Accurate));
      }
      std::vector<LfoState> lanes = alone;
      std::vector<LfoState*> pointers;
      for (LfoState& lane : lanes) pointers.push_back(&lane);
      std::vector<float> hz(count);
      std::vector<float> values(count);
      for (int i = 0; i < 4000; ++i) {
        for (std::size_t j = 0; j < count; ++j) hz[j] = rates[(j + i / 9) % 5];
        lfo_step_lanes(pointers.data(), hz.data(), count, values.data());
        for (std::size_t j = 0; j < count; ++j) {
          lfo_set_frequency(alone[j], hz[j]);
          const float single = lfo_step(alone[j]);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(values[j]), std::bit_cast<std::uint32_t>(single))
              << "lane " << j << " step " << i;
        }
      }
    }
  }
}

TEST(Lfo, LegacyIncrementFollowsEveryRateWrite) {
  // Held rates, a rate back to an earlier one, both zeros: after each write
  // the increment is the write's own quotient.
  const float writes[] = {1.0f, 1.0f, 7.25f, 7.25f, 1.0f, 0.0f, -0.0f, 0.0f, 40.0f, 0.3f, 1.0f};
  for (const double rate : {48000.0, 44100.0}) {
    LfoState state = lfo_new(rate, LfoWaveform::Sine, 1.0f, LfoPhaseLaw::LegacyF32);
    const auto rate32 = static_cast<float>(rate);
    for (const float hz : writes) {
      lfo_set_frequency(state, hz);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(legacy_of(state).increment),
                std::bit_cast<std::uint32_t>(hz / rate32))
          << rate << " Hz state, " << hz << " Hz written";
      lfo_step(state);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
