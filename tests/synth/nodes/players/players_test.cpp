/*
 * Steps the sample player, the granular player and the wavetable oscillator directly through their
 * own functions, with no dispatcher in between. The player tests make a state from a synthetic
 * sample or bank, pass arrays of inputs and controls in which position alone carries the meaning,
 * and read back outputs or state fields. Cursor, phase and random generator live in that state, so
 * a result depends on how many steps came before it. Where a RealTimeScope is open, the buffers it
 * covers were sized before it.
 */
#include "core/synth/nodes/players/players.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

// One channel of a sine that advances 0.01 radian a frame, whatever the root is. The root matters
// only as the input frequency at which the sample plays at its own speed.
PreparedSampleAsset asset(std::size_t frames, std::uint32_t rate, float root) {
  SampleSpec spec;
  spec.id = 1;
  spec.sample_rate = rate;
  spec.root_frequency = root;
  spec.channels = 1;
  for (std::size_t i = 0; i < frames; ++i) spec.pcm.push_back(std::sin(0.01f * i));
  auto prepared = prepare_sample_from_spec(spec);
  EXPECT_TRUE(prepared) << prepared.error();
  return *prepared;
}

// Controls of a sample player at their defaults.
std::array<float, 15> player_controls() { return {1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1}; }

// 3.7e9 fits an unsigned 32-bit value but not a signed one, so a conversion by way of int would
// lose it. Values past the top stop at 4294967295, negatives and NaN become 0, and fractions are
// cut off rather than rounded: 2.9 gives 2.
TEST(GranularSeed, ControlValuesConvertSaturating) {
  struct Case {
    float control;
    std::uint32_t seed;
  };
  for (const Case c : {Case{5e9f, 4294967295u}, Case{3.7e9f, 3700000000u}, Case{-1.0f, 0u},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0u},
                       Case{16777216.0f, 16777216u}, Case{2.9f, 2u}}) {
    EXPECT_EQ(granular_seed(c.control), c.seed) << c.control;
  }
}

TEST(SamplePlayerNode, TheRootKeyStepsByTheRateRatio) {
  const PreparedSampleAsset a = asset(4000, 44100, 261.6f);
  SamplePlayerNodeState state = sample_player_node_new(a, 48000.0);
  // 44100 / 48000 = 0.91875 sample frames for each output frame. The pitch factor is 1 because the
  // input frequency equals the root.
  EXPECT_EQ(state.player.rate_scale, 0.91875);
  const auto controls = player_controls();
  // frequency = root, gate high.
  const std::array<float, 10> inputs{261.6f, 0, 0, 0, 0, 1, 0, 0, 1, 0};
  std::array<float, 4> out{};
  std::vector<float> positions;
  // Room for the four push_back calls below, which would otherwise allocate inside the real-time
  // scope.
  positions.reserve(4);
  {
    test::RealTimeScope real_time;
    for (int i = 0; i < 4; ++i) {
      sample_player_node_step(state, inputs, controls, out);
      positions.push_back(out[2]);
    }
  }
  EXPECT_EQ(state.player.cursor, 4 * 0.91875);
  // Output 2 is the cursor before the step advances it, divided by the last frame index, 4000 - 1.
  // The second step therefore reports one advance, not two.
  EXPECT_EQ(positions[1], static_cast<float>(0.91875 / 3999.0));
  // A slow voice rate counts as 8000.
  EXPECT_EQ(sample_player_node_new(a, 100.0).player.rate_scale, 44100.0 / 8000.0);
}

// The mode is truncated and held to 0..2: 1.9 gives 1, 2.5 gives 2 and -3 gives 0. 300 does not
// fit the 8-bit field, so the limit has to apply before the value is narrowed.
TEST(SamplePlayerNode, LoopModeTruncatesAndOneFramePositionsDivideByOne) {
  const PreparedSampleAsset a = asset(100, 48000, 440.0f);
  const std::array<float, 10> inputs{440.0f, 0, 0, 0, 0, 1, 0, 0, 1, 0};
  std::array<float, 4> out{};
  struct Case {
    float control;
    std::uint8_t mode;
  };
  for (const Case c : {Case{1.9f, 1}, Case{2.5f, 2}, Case{-3.0f, 0}, Case{300.0f, 2}}) {
    SamplePlayerNodeState state = sample_player_node_new(a, 48000.0);
    auto controls = player_controls();
    controls[8] = c.control;
    sample_player_node_step(state, inputs, controls, out);
    EXPECT_EQ(state.player.mode, c.mode) << c.control;
  }
  // With one frame the last index is 0, and dividing by it would give 0 / 0. The divisor is held
  // to 1 instead, so the position is a plain 0.
  SamplePlayerNodeState one = sample_player_node_new(asset(1, 48000, 440.0f), 48000.0);
  sample_player_node_step(one, inputs, player_controls(), out);
  EXPECT_EQ(out[2], 0.0f);
  // A reset returns to a new voice's state.
  sample_player_node_reset(one);
  // The step above started the voice; reset must clear that and put the region end back at the
  // frame count, here 1.
  EXPECT_FALSE(one.player.started);
  EXPECT_EQ(one.player.region_end, 1u);
}

TEST(GranularWindowPlan, OnlyFixedWindowsTheMemoDoesNotCoverGetATable) {
  std::array<float, kGranularControlCount> controls{
      1, 0, 0, 1, 1, 0.5f, 0, 1, 40, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0, 1, 0, 0, 0, 1};
  const auto plan = granular_window_plan(controls, 48000.0, 8);
  ASSERT_TRUE(plan.has_value());
  // Control 9 is the window length in milliseconds: 100 x 48000 / 1000 = 4800 samples.
  EXPECT_EQ(*plan, (GranularWindowDescription{4800, 0.5f, 0.5f, 0}));
  auto triangle = controls;
  // Each variant below changes one control of the accepted set, so a refusal can only come from
  // that control.
  triangle[18] = 1.0f;
  EXPECT_FALSE(granular_window_plan(triangle, 48000.0, 8));
  auto spread = controls;
  spread[15] = 0.2f;
  EXPECT_FALSE(granular_window_plan(spread, 48000.0, 8));
  auto dense = controls;
  // The window is still 4800 samples long. The product named here is 384 at this setting and 9600
  // at the accepted value of 40.
  dense[8] = 1000.0f;  // the memo covers 8 x 48000 / 1000 samples
  EXPECT_FALSE(granular_window_plan(dense, 48000.0, 8));
  // The rate is held to its floor.
  EXPECT_EQ(granular_window_plan(controls, 10.0, 8)->length, 800u);
}

TEST(GranularNode, ResetAndCopyRestoreTheCloud) {
  const PreparedSampleAsset a = asset(20000, 48000, 440.0f);
  std::array<float, kGranularControlCount> controls{1,  0,    0,    1,    1, 0.5f, 0, 1, 400,
                                                    50, 0.5f, 100,  0,    1, 3,    0, 0, 0.2f,
                                                    0,  0.5f, 0.5f, 0.1f, 1, 0,    1, 7, 1};
  const std::array<float, 12> inputs{440.0f, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
  GranularNodeState a_state = granular_new(a, 48000.0, 16, 11, nullptr);
  // Built like the first state, with the same asset, size of 16 and seed of 11, so that the copy
  // below finds matching storage already in place.
  GranularNodeState b_state = granular_new(a, 48000.0, 16, 11, nullptr);
  std::array<float, 5> out_a{}, out_b{};
  for (int i = 0; i < 2000; ++i) granular_step(a_state, inputs, controls, out_a);
  {
    test::RealTimeScope real_time;
    granular_copy(b_state, a_state);
  }
  for (int i = 0; i < 2000; ++i) {
    granular_step(a_state, inputs, controls, out_a);
    granular_step(b_state, inputs, controls, out_b);
    // Exact equality over 2000 further steps holds only if the copy carried over whatever later
    // output depends on, the random generator included. The assertion stops at the first step that
    // differs.
    ASSERT_EQ(out_a, out_b) << i;
  }
  EXPECT_GT(out_a[2], 1.0f);
  granular_reset(a_state);
  EXPECT_EQ(a_state.cloud.counters.active, 0u);
  // The restart value combines the seed control, at index 25, with the seed given at construction:
  // 7 xor 11 = 12.
  EXPECT_EQ(a_state.cloud.generator, 7u ^ 11u);
}

// --- Wavetable ---

std::shared_ptr<const WavetableBank> one_harmonic_bank() {
  WavetableSpec spec;
  spec.id = 1;
  std::vector<float> frame(2048);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * i / 2048.0));
  }
  spec.frames = {frame};
  return std::make_shared<const WavetableBank>(build_wavetable_bank(spec));
}

// ratio, coarse, fine, level, position, start phase, restart, phase
// modulation index.
std::array<float, 8> wavetable_controls() { return {1, 0, 0, 1, 0, 0, 0, 1}; }

// The state is taken by reference and keeps its phase after the call, which lets a test inspect
// where the render ended.
std::vector<float> render_wavetable(WavetablePointState& state, float hz, std::size_t samples) {
  const std::array<float, 5> inputs = {hz, 0, 0, 0, 0};
  const std::array<float, 8> controls = wavetable_controls();
  std::vector<float> out(samples);
  veltrane::test::RealTimeScope real_time;
  for (float& value : out) value = wavetable_point_sample(state, inputs, controls);
  return out;
}

// 750 Hz at 48 kHz over 4800 samples is bin 75 exactly: all the output's
// energy lies there.
TEST(WavetableNode, AOneHarmonicFrameGivesOneSpectralLine) {
  WavetablePointState state = wavetable_source_new(one_harmonic_bank(), 48000.0f, 0.0);
  const std::vector<float> out = render_wavetable(state, 750.0f, 4800);
  const std::size_t n = out.size();
  double line = 0.0;
  double elsewhere = 0.0;
  // Bin 0 is left out, so a constant offset in the output would not show up here.
  for (std::size_t bin = 1; bin < n / 2; ++bin) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      // Taking the product modulo n keeps the angle within one turn, where sine and cosine lose no
      // precision to a large argument.
      const double angle = 2.0 * 3.141592653589793 * static_cast<double>((bin * i) % n) / n;
      re += out[i] * std::cos(angle);
      im -= out[i] * std::sin(angle);
    }
    // The factor 2 / n makes a sine of amplitude 1 read as 1.0 in its bin.
    const double amplitude = 2.0 * std::hypot(re, im) / n;
    if (bin == 75) {
      line = amplitude;
    } else {
      elsewhere = std::max(elsewhere, amplitude);
    }
  }
  EXPECT_NEAR(line, 1.0, 1e-4);
  EXPECT_LT(elsewhere, 1e-4);
}

// A sine is odd, so reading it backwards from phase 0 gives the negated signal. Each sample moves
// the phase by 480 / 48000 = 0.01, and the negative direction wraps to the mirrored phase, 1 minus
// the forward one.
TEST(WavetableNode, NegativeFrequencyRunsBackwards) {
  WavetablePointState forward = wavetable_source_new(one_harmonic_bank(), 48000.0f, 0.0);
  WavetablePointState backward = wavetable_source_new(one_harmonic_bank(), 48000.0f, 0.0);
  const std::vector<float> up = render_wavetable(forward, 480.0f, 200);
  const std::vector<float> down = render_wavetable(backward, -480.0f, 200);
  EXPECT_NEAR(backward.phase, 1.0 - forward.phase, 1e-12);
  for (std::size_t i = 0; i < up.size(); ++i) ASSERT_NEAR(down[i], -up[i], 1e-5) << i;
}

}  // namespace
}  // namespace veltrane::synth
