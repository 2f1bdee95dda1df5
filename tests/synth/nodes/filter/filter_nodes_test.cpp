// Behaviour of the filter node kernels: key tracking, caches, gain staging,
// slope selection, the bank's levels and mix, reset, checkpoint copy and
// real-time safety.
#include "core/synth/nodes/filter/filter_nodes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

constexpr float kFilterNodesRate = 48000.0f;
constexpr float kFilterNodesNaN = std::numeric_limits<float>::quiet_NaN();

// Advances a 32-bit linear congruential generator in place; the multiply wraps modulo 2^32, which
// unsigned arithmetic defines. The top 24 bits fit a float exactly, so the result is an exact
// value in -1 (included) to 1 (excluded). From seed 0 the state becomes 1013904223, its top bits
// are 3960563, and the sample is about -0.528. Equal seeds replay equal signals, which the
// side-by-side comparisons below depend on.
float filter_nodes_noise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
}

// ------------------------------------------------------------------ one adapter per kind

struct FilterKind {
  using Real = float;
  using State = FilterNodeState;
  // These counts size the arrays in the shared tests and must equal the slice lengths the kernel
  // demands: ShortSlicesAreAnInternalFault passes one element fewer and expects a fault naming the
  // last index.
  static constexpr std::size_t kControls = 3, kInputs = 3, kOutputs = 1;
  static State make() { return filter_node_new(kFilterNodesRate, FilterMode::Lowpass); }
  // Order is cutoff in Hz, resonance setting, key tracking. Tracking 0 means the note has no
  // effect on the cutoff unless a test overrides index 2.
  static std::array<Real, kControls> defaults() { return {1200, 0.9f, 0}; }
  // The kernel returns its single sample instead of filling a span, so the adapter stores it in
  // out[0] to match the signature the typed tests call.
  static void step(State& s, std::span<const Real> c, std::span<const Real> in, Real note,
                   std::span<Real> out) {
    out[0] = filter_node_step(s, c, in, note);
  }
  static void reset(State& s) { filter_node_reset(s); }
};

// Control slots used by the tests are 0 cutoff, 1 quality, 2 key tracking, 6 input gain and 7
// output gain in dB. Input slots are 0 audio, 1 cutoff offset in semitones, 2 quality offset and 3
// input gain offset. The shared tracking tests rely on cutoff, tracking and cutoff offset keeping
// the same positions in the ladder and plain filter adapters.
struct StateVariableKind {
  using Real = float;
  using State = StateVariableFilterState;
  static constexpr std::size_t kControls = 8, kInputs = 4, kOutputs = 7;
  static State make() { return state_variable_filter_new(kFilterNodesRate); }
  static std::array<Real, kControls> defaults() { return {1200, 8, 0, 1, 0, 0, 0, 0}; }
  static void step(State& s, std::span<const Real> c, std::span<const Real> in, Real note,
                   std::span<Real> out) {
    state_variable_filter_step(s, c, in, note, out);
  }
  static void reset(State& s) { state_variable_filter_reset(s); }
};

// Same slot layout as the single-precision adapter, with Real as double, so one typed test body
// covers both kernels and only tolerances or clamps need to differ.
struct PreciseStateVariableKind {
  using Real = double;
  using State = PreciseStateVariableFilterState;
  static constexpr std::size_t kControls = 8, kInputs = 4, kOutputs = 7;
  static State make() { return precise_state_variable_filter_new(kFilterNodesRate); }
  static std::array<Real, kControls> defaults() { return {1200, 8, 0, 1, 0, 0, 0, 0}; }
  static void step(State& s, std::span<const Real> c, std::span<const Real> in, Real note,
                   std::span<Real> out) {
    precise_state_variable_filter_step(s, c, in, note, out);
  }
  static void reset(State& s) { precise_state_variable_filter_reset(s); }
};

// Slots 0 to 2 match the other tracked kinds; slot 6 is the slope in dB per octave and slot 7 the
// output gain in dB. The default slope of 24 makes the audio output the 24 dB tap of the current
// mode, which the highpass test uses without setting a slope.
struct LadderKind {
  using Real = float;
  using State = LadderFilterState;
  static constexpr std::size_t kControls = 8, kInputs = 4, kOutputs = 8;
  static State make() { return ladder_filter_new(kFilterNodesRate, LadderMode::Lowpass); }
  static std::array<Real, kControls> defaults() { return {1200, 0.9f, 0, 6, 1, 0, 24, 0}; }
  static void step(State& s, std::span<const Real> c, std::span<const Real> in, Real note,
                   std::span<Real> out) {
    ladder_filter_step(s, c, in, note, out);
  }
  static void reset(State& s) { ladder_filter_reset(s); }
};

// Differs from the float adapter in Real and in the kernel called. Its output gain law also
// differs, so OutputGainLaw picks its expected values by precision.
struct PreciseLadderKind {
  using Real = double;
  using State = PreciseLadderFilterState;
  static constexpr std::size_t kControls = 8, kInputs = 4, kOutputs = 8;
  static State make() { return precise_ladder_filter_new(kFilterNodesRate, LadderMode::Lowpass); }
  static std::array<Real, kControls> defaults() { return {1200, 0.9, 0, 6, 1, 0, 24, 0}; }
  static void step(State& s, std::span<const Real> c, std::span<const Real> in, Real note,
                   std::span<Real> out) {
    precise_ladder_filter_step(s, c, in, note, out);
  }
  static void reset(State& s) { precise_ladder_filter_reset(s); }
};

// The catalogue defaults: levels 1, centres 125 Hz .. 5.6 kHz.
std::array<float, kFilterBankControls> bank_defaults() {
  // Slot 0 is the global tuning in semitones, 5 the output gain in dB, 6 the mix and 7 the key
  // tracking. Mix 1 leaves no dry signal, and tracking 0 leaves the note without effect.
  std::array<float, kFilterBankControls> c{0, 7, 1, 100, 7500, 0, 1, 0};
  // Fourteen levels fill slots 8 to 21 and twelve centres fill 22 to 33, so the two loops end
  // exactly at the 34 controls. The band tests address a level as 8 + j, its offset input as 4 + j
  // and its output as 1 + j.
  for (std::size_t j = 8; j < 22; ++j) c[j] = 1;
  const std::array<float, 12> centres{125,  175,  250,  350,  500,  700,
                                      1000, 1400, 2000, 2800, 4000, 5600};
  for (std::size_t j = 0; j < 12; ++j) c[22 + j] = centres[j];
  return c;
}

struct FilterBankKind {
  using Real = float;
  using State = FilterBankNodeState;
  // The 18 inputs are audio at 0, tuning offset at 1, mix offset at 3 and fourteen level offsets
  // at 4 to 17. The 15 outputs are the mixed audio at 0 followed by the fourteen weighted bands.
  static constexpr std::size_t kControls = 34, kInputs = 18, kOutputs = 15;
  static State make() { return filter_bank_node_new(kFilterNodesRate); }
  static std::array<Real, kControls> defaults() { return bank_defaults(); }
  static void step(State& s, std::span<const Real> c, std::span<const Real> in, Real note,
                   std::span<Real> out) {
    filter_bank_node_step(s, c, in, note, out);
  }
  static void reset(State& s) { filter_bank_node_reset(s); }
};

// Feeds `count` samples of noise (or silence) and returns every output.
template <class Kind>
std::vector<typename Kind::Real> run(typename Kind::State& state,
                                     const std::array<typename Kind::Real, Kind::kControls>& c,
                                     int count, std::uint32_t seed, typename Kind::Real note = 60,
                                     bool silent = false) {
  using Real = typename Kind::Real;
  // Outputs are stored frame after frame, so output i of sample n sits at n * kOutputs + i; 500
  // ladder samples give 4000 values. The vector grows on the heap, which is why the real-time test
  // steps the kernel directly instead of calling this helper.
  std::vector<Real> all;
  std::array<Real, Kind::kInputs> inputs{};
  std::array<Real, Kind::kOutputs> outputs{};
  for (int n = 0; n < count; ++n) {
    // Only the audio slot changes; the offset inputs stay 0 throughout. The seed was passed by
    // value, so two calls with the same seed receive the same noise, and a silent run never draws
    // from the generator.
    inputs[0] = silent ? Real(0) : Real(filter_nodes_noise(seed));
    Kind::step(state, c, inputs, note, outputs);
    all.insert(all.end(), outputs.begin(), outputs.end());
  }
  return all;
}

template <class Kind>
class EveryFilterKind : public ::testing::Test {};

using Kinds = ::testing::Types<FilterKind, StateVariableKind, PreciseStateVariableKind, LadderKind,
                               PreciseLadderKind, FilterBankKind>;
// Each test below is instantiated once per listed kind, so a new kernel gains reset, copy,
// allocation and bounds coverage by adding its adapter to this list.
TYPED_TEST_SUITE(EveryFilterKind, Kinds);

TYPED_TEST(EveryFilterKind, ResetThenSilenceGivesZero) {
  using Kind = TypeParam;
  typename Kind::State state = Kind::make();
  const auto controls = Kind::defaults();
  // The noise fills the filter memories first; without it a reset that did nothing would still
  // pass, because a fresh filter fed silence also outputs zero.
  run<Kind>(state, controls, 500, 3);
  Kind::reset(state);
  for (const auto value : run<Kind>(state, controls, 64, 0, 60, /*silent=*/true)) {
    ASSERT_EQ(value, 0) << "a history survived the reset";
  }
}

TYPED_TEST(EveryFilterKind, CheckpointCopyContinuesTheSource) {
  using Kind = TypeParam;
  typename Kind::State source = Kind::make();
  typename Kind::State destination = Kind::make();
  auto controls = Kind::defaults();
  run<Kind>(source, controls, 700, 11, 64);
  // Slot 0 is the cutoff for five kinds and the global tuning for the bank. Changing it leaves the
  // destination with different memories and cached coefficients, so a member the assignment failed
  // to overwrite would show up in the comparison.
  controls[0] = 300;  // the destination has run elsewhere before the copy
  run<Kind>(destination, controls, 300, 5, 50);
  destination = source;
  controls = Kind::defaults();
  // Both states continue from the same point with the same seed, and the vectors must match
  // exactly. Were any running state shared between the two objects, whichever ran second would
  // start 400 samples late and differ.
  EXPECT_EQ(run<Kind>(destination, controls, 400, 9, 64), run<Kind>(source, controls, 400, 9, 64));
}

TYPED_TEST(EveryFilterKind, StepResetAndCopyStayOffTheAllocator) {
  using Kind = TypeParam;
  using Real = typename Kind::Real;
  typename Kind::State state = Kind::make();
  typename Kind::State other = Kind::make();
  auto controls = Kind::defaults();
  std::array<Real, Kind::kInputs> inputs{};
  std::array<Real, Kind::kOutputs> outputs{};
  // Opened after the states and arrays exist, so construction stays outside it, and declared last,
  // so it closes before they are destroyed. Everything from here to the end of the test, including
  // the reset and the copy assignment, runs inside the scope.
  veltrane::test::RealTimeScope real_time;
  for (int n = 0; n < 256; ++n) {
    // The audio cycles through -3 to 3, the offset input through 0 to 4 and the note through 60 to
    // 71. Those periods of 7, 5 and 12 share no factor, so a combination repeats only after 420
    // steps, more than the 256 taken here.
    inputs[0] = Real(n % 7) - Real(3);
    controls[0] = Real(200 + 10 * n);  // moving cutoff: the redesign paths run too
    inputs[1] = Real(n % 5);
    Kind::step(state, controls, inputs, Real(60 + n % 12), outputs);
  }
  Kind::reset(state);
  other = state;
  Kind::step(other, controls, inputs, 60, outputs);
}

TYPED_TEST(EveryFilterKind, ShortSlicesAreAnInternalFault) {
  using Kind = TypeParam;
  using Real = typename Kind::Real;
  typename Kind::State state = Kind::make();
  const auto controls = Kind::defaults();
  const std::array<Real, Kind::kInputs> inputs{};
  std::array<Real, Kind::kOutputs> outputs{};
  const std::span<const Real> all_controls(controls);
  const std::span<const Real> all_inputs(inputs);
  // The dispatch's bounds failure names the first index the slice lacks.
  const auto fault = [](std::size_t length, std::size_t needed) {
    // The expected text names the highest index the kernel needs. Seven controls where eight are
    // needed give len 7 and index 7; a one-element output span for a seven-output kernel gives len
    // 1 and index 6. The wording must match the kernel's message.
    return veltrane::test::ThrowsInternalError("index out of bounds: the len is " +
                                               std::to_string(length) + " but the index is " +
                                               std::to_string(needed - 1));
  };
  // Each call shortens one slice and leaves the others at full length, so the reported length
  // identifies which slice was rejected. The same state serves all the calls.
  EXPECT_THAT(
      [&] { Kind::step(state, all_controls.first(Kind::kControls - 1), inputs, 60, outputs); },
      fault(Kind::kControls - 1, Kind::kControls));
  EXPECT_THAT(
      [&] { Kind::step(state, controls, all_inputs.first(Kind::kInputs - 1), 60, outputs); },
      fault(Kind::kInputs - 1, Kind::kInputs));
  // The plain filter is left out because its one output is written by the adapter, not by the
  // kernel, and a one-element span would already be its full length.
  if constexpr (Kind::kOutputs > 1) {
    EXPECT_THAT([&] { Kind::step(state, controls, inputs, 60, std::span<Real>(outputs).first(1)); },
                fault(1, Kind::kOutputs));
  }
}

// ------------------------------------------------------------------ key tracking

// (note, key tracking, cutoff offset input) against the cutoff control they
// stand for at note 60: powers of two keep exp2 exact, so the runs are
// identical sample for sample.
struct Tracking {
  // The shift in semitones is (note - 60) * key_tracking + cutoff_offset, and equivalent_cutoff is
  // 1200 * 2^(shift / 12). A new row needs a shift that is a multiple of 12 for the exact
  // comparison to hold.
  float note;
  float key_tracking;
  float cutoff_offset;
  float equivalent_cutoff;  // for a cutoff control of 1200 Hz
};
// Note 84 at tracking 0.5 shifts 24 * 0.5 = 12 semitones, giving 2400 Hz. Note 60 at tracking -2
// contributes nothing, so its offset of -24 alone brings 1200 down to 300. Note 90 at tracking 0
// stays at 1200.
constexpr std::array<Tracking, 7> kTracking{{
    {60, 1.5f, 0, 1200},
    {90, 0, 0, 1200},
    {72, 1, 0, 2400},
    {48, 1, 0, 600},
    {84, 0.5f, 0, 2400},
    {66, 2, 0, 2400},
    {60, -2, -24, 300},
}};

template <class Kind>
class TrackedFilterKind : public ::testing::Test {};
using TrackedKinds = ::testing::Types<FilterKind, StateVariableKind, PreciseStateVariableKind,
                                      LadderKind, PreciseLadderKind>;
// The bank is absent because it keeps key tracking in slot 7 and tunes in semitones rather than by
// a cutoff; TuningFollowsKeyTrackingAndOffsets covers it.
TYPED_TEST_SUITE(TrackedFilterKind, TrackedKinds);

TYPED_TEST(TrackedFilterKind, KeyTrackingAndOffsetTransposeTheCutoff) {
  using Kind = TypeParam;
  using Real = typename Kind::Real;
  for (const Tracking& t : kTracking) {
    SCOPED_TRACE(testing::Message() << "note " << t.note << ", tracking " << t.key_tracking
                                    << ", offset " << t.cutoff_offset);
    typename Kind::State tracked = Kind::make();
    typename Kind::State plain = Kind::make();
    auto tracked_controls = Kind::defaults();
    tracked_controls[2] = t.key_tracking;
    auto plain_controls = Kind::defaults();
    plain_controls[0] = t.equivalent_cutoff;
    std::array<Real, Kind::kInputs> inputs{};
    std::array<Real, Kind::kOutputs> tracked_out{};
    std::array<Real, Kind::kOutputs> plain_out{};
    std::uint32_t seed = 1;
    for (int n = 0; n < 300; ++n) {
      inputs[0] = filter_nodes_noise(seed);
      // One input array serves both filters, so the offset is set before the tracked step and
      // cleared before the plain one. The noise sample is drawn once per pass, which keeps the two
      // signals identical.
      inputs[1] = t.cutoff_offset;
      Kind::step(tracked, tracked_controls, inputs, t.note, tracked_out);
      inputs[1] = 0;
      Kind::step(plain, plain_controls, inputs, 60, plain_out);
      ASSERT_EQ(tracked_out, plain_out) << "sample " << n;
    }
  }
}

TYPED_TEST(TrackedFilterKind, OffsetsBeyond192SemitonesStopThere) {
  using Kind = TypeParam;
  using Real = typename Kind::Real;
  // A limit of 192 semitones is 16 octaves, so the ratio stops at 2^16 = 65536 or its reciprocal,
  // both exact in floating point. Infinity must land on the same limit as 300. Tracking is 0 and
  // the note 60, so the input offset is the whole shift.
  for (const Real offset : {Real(300), Real(-300), std::numeric_limits<Real>::infinity()}) {
    typename Kind::State state = Kind::make();
    std::array<Real, Kind::kInputs> inputs{};
    std::array<Real, Kind::kOutputs> outputs{};
    inputs[1] = offset;
    Kind::step(state, Kind::defaults(), inputs, 60, outputs);
    EXPECT_EQ(state.pitch.offset, std::copysign(Real(192), offset));
    EXPECT_EQ(state.pitch.ratio,
              std::copysign(Real(1), offset) > 0 ? Real(65536) : Real(1) / 65536);
  }
}

TEST(FilterBankNode, TuningFollowsKeyTrackingAndOffsets) {
  using Kind = FilterBankKind;
  struct Case {
    float note;
    float key_tracking;
    float tuning_offset;
  };
  // Each amounts to a global tuning of 12 semitones.
  for (const Case c : {Case{72, 1, 0}, Case{60, 0, 12}, Case{66, 2, 0}, Case{48, -1, 0}}) {
    Kind::State tracked = Kind::make();
    Kind::State plain = Kind::make();
    auto tracked_controls = bank_defaults();
    tracked_controls[7] = c.key_tracking;
    auto plain_controls = bank_defaults();
    plain_controls[0] = 12;
    std::array<float, kFilterBankInputs> inputs{};
    std::array<float, kFilterBankOutputs> tracked_out{};
    std::array<float, kFilterBankOutputs> plain_out{};
    std::uint32_t seed = 4;
    for (int n = 0; n < 200; ++n) {
      inputs[0] = filter_nodes_noise(seed);
      inputs[1] = c.tuning_offset;
      Kind::step(tracked, tracked_controls, inputs, c.note, tracked_out);
      inputs[1] = 0;
      Kind::step(plain, plain_controls, inputs, 60, plain_out);
      ASSERT_EQ(tracked_out, plain_out) << "note " << c.note << ", sample " << n;
    }
  }
}

// ------------------------------------------------------------------ caches

TEST(FilterCaches, PitchRatioRecomputesExactlyOnNewBits) {
  // The cache holds the last offset with its ratio 2^(offset / 12); 7 semitones give about 1.4983.
  // Planting a wrong ratio under an unchanged offset tells a cache hit, which returns 99, from a
  // recomputation.
  PitchRatioCache<float> single;
  EXPECT_EQ(pitch_ratio(single, 0.0f), 1.0f);
  EXPECT_NEAR(pitch_ratio(single, 7.0f), std::pow(2.0L, 7.0L / 12.0L), 2e-7);
  single.ratio = 99.0f;  // a stale ratio shows whether the same bits recompute
  EXPECT_EQ(pitch_ratio(single, 7.0f), 99.0f);
  // The cached offset is still 7 here, so negative zero has to replace the planted 99 with 1.
  EXPECT_EQ(pitch_ratio(single, -0.0f), 1.0f);
  PitchRatioCache<double> precise;
  EXPECT_NEAR(pitch_ratio(precise, -19.0), std::pow(2.0L, -19.0L / 12.0L), 1e-16);
  // A tolerance of 0 demands exactly 65536, since 192 semitones is a whole number of octaves.
  EXPECT_NEAR(pitch_ratio(precise, 192.0), 65536.0, 0.0);
}

TEST(FilterCaches, DecibelFactorRecomputesWhenTheValueDiffers) {
  // Holds the last gain with its factor 10^(dB / 20); 6 dB gives about 1.9953. The planted 5 comes
  // back only while the requested value compares equal to the stored one.
  DecibelCache<float> single;
  EXPECT_EQ(decibel_factor(single, 0.0f), 1.0f);
  EXPECT_NEAR(decibel_factor(single, 6.0f), std::pow(10.0L, 6.0L / 20.0L), 3e-7);
  single.factor = 5.0f;
  EXPECT_EQ(decibel_factor(single, 6.0f), 5.0f);
  EXPECT_TRUE(std::isnan(decibel_factor(single, kFilterNodesNaN)));
  // The second NaN request follows a first one, so a comparison by bits could have returned this
  // 5. Comparison by value fails for NaN, and the factor is computed again.
  single.factor = 5.0f;
  EXPECT_TRUE(std::isnan(decibel_factor(single, kFilterNodesNaN))) << "NaN never equals the cache";
  DecibelCache<double> precise;
  // The factor is about 0.01585, where neighbouring doubles lie about 3.5e-18 apart, so the
  // tolerance leaves room for only two such steps.
  EXPECT_NEAR(decibel_factor(precise, -36.0), std::pow(10.0L, -36.0L / 20.0L), 1e-17);
}

// ------------------------------------------------------------------ state_variable_filter

TEST(StateVariableFilterNode, MixedEqualsLowpassAtDefaultGains) {
  StateVariableFilterState single = state_variable_filter_new(kFilterNodesRate);
  PreciseStateVariableFilterState precise = precise_state_variable_filter_new(kFilterNodesRate);
  // The 1, 0, 0 in slots 3 to 5 make output 0, the mix, reproduce output 1, the lowpass, exactly.
  // The wide array keeps the float literal for quality, so both kernels receive the same number.
  // Each kernel is compared with itself, not with the other.
  const std::array<float, 8> controls{1200, 0.70710677f, 0, 1, 0, 0, 0, 0};
  const std::array<double, 8> wide_controls{1200, 0.70710677f, 0, 1, 0, 0, 0, 0};
  std::uint32_t seed = 8;
  for (int n = 0; n < 1000; ++n) {
    const float x = filter_nodes_noise(seed);
    std::array<float, 7> out{};
    state_variable_filter_step(single, controls, std::array<float, 4>{x, 0, 0, 0}, 60, out);
    std::array<double, 7> wide{};
    precise_state_variable_filter_step(precise, wide_controls, std::array<double, 4>{x, 0, 0, 0},
                                       60, wide);
    ASSERT_EQ(out[0], out[1]);
    ASSERT_EQ(wide[0], wide[1]);
  }
}

// A quality below range, directly or through the offset input, reads as 0.25.
TEST(StateVariableFilterNode, QualityBelowRangeReadsAsQuarter) {
  struct Case {
    float quality;
    float q_offset;
  };
  // The sums are 0.1, about 0.1, -8 and exactly 0.25. The first three must be raised to 0.25 and
  // the last must pass unchanged, so the limit applies after the offset is added.
  for (const Case c : {Case{0.1f, 0}, Case{0.5f, -0.4f}, Case{2, -10}, Case{0.25f, 0}}) {
    StateVariableFilterState requested = state_variable_filter_new(kFilterNodesRate);
    StateVariableFilterState floor = state_variable_filter_new(kFilterNodesRate);
    PreciseStateVariableFilterState wide = precise_state_variable_filter_new(kFilterNodesRate);
    std::uint32_t seed = 2;
    for (int n = 0; n < 200; ++n) {
      const float x = filter_nodes_noise(seed);
      std::array<float, 7> got{};
      std::array<float, 7> expected{};
      std::array<double, 7> wide_out{};
      state_variable_filter_step(requested, std::array<float, 8>{900, c.quality, 0, 1, 0, 0, 0, 0},
                                 std::array<float, 4>{x, 0, c.q_offset, 0}, 60, got);
      state_variable_filter_step(floor, std::array<float, 8>{900, 0.25f, 0, 1, 0, 0, 0, 0},
                                 std::array<float, 4>{x, 0, 0, 0}, 60, expected);
      // The precise kernel is not compared sample by sample; its quality limit is checked through
      // the damping coefficient after the loop.
      precise_state_variable_filter_step(wide,
                                         std::array<double, 8>{900, c.quality, 0, 1, 0, 0, 0, 0},
                                         std::array<double, 4>{x, 0, c.q_offset, 0}, 60, wide_out);
      ASSERT_EQ(got, expected) << "quality " << c.quality << " + " << c.q_offset;
    }
    // The coefficient is the reciprocal of the quality, so 1 / 0.25 = 4. An unlimited quality of
    // -8 would have left a negative damping of -0.125.
    EXPECT_EQ(requested.svf.k, 4.0);
    EXPECT_EQ(wide.svf.k, 4.0);
  }
}

// Gains outside the catalogue range and non-finite ones read as the Part's
// fallbacks; the input gain offset adds to the input gain.
TEST(StateVariableFilterNode, GainsAreSanitisedAndCached) {
  struct Case {
    float input_gain;
    float input_offset;
    float output_gain;
    long double expected_db;  // input + output as the kernel applies them
  };
  // Inputs of 6 and -6 dB cancel, and -10 + 4 gives -6. A NaN input gain counts as 0 dB, leaving
  // the output's 12. An input gain of 60 reads as 24, and an output gain of -200 reads as -96.
  const std::array<Case, 5> cases{{
      {6, 0, -6, 0},
      {-10, 4, 0, -6},
      {kFilterNodesNaN, 0, 12, 12},
      {60, 0, 0, 24},
      {0, 0, -200, -96},
  }};
  for (const Case& c : cases) {
    StateVariableFilterState state = state_variable_filter_new(kFilterNodesRate);
    // Q 0.25 lowpass far above the test tone: the response at DC is exactly 1.
    const std::array<float, 8> controls{20000, 1, 0, 1, 0, 0, c.input_gain, c.output_gain};
    std::array<float, 7> out{};
    // The input is a constant, so after 4000 samples the lowpass has settled and its output is
    // 0.001 times the combined gain: about 0.0005 for -6 dB. The tolerance scales with the gain
    // and stays at 0.1 percent of the expected value, even at -96 dB.
    for (int n = 0; n < 4000; ++n) {
      state_variable_filter_step(state, controls,
                                 std::array<float, 4>{0.001f, 0, 0, c.input_offset}, 60, out);
    }
    EXPECT_NEAR(out[1], 0.001L * std::pow(10.0L, c.expected_db / 20.0L),
                1e-6L * std::pow(10.0L, c.expected_db / 20.0L))
        << "input " << c.input_gain << " + " << c.input_offset << ", output " << c.output_gain;
  }
}

// ------------------------------------------------------------------ ladder_filter

enum Tap { kAudio, kLp6, kLp12, kLp18, kLp24, kHp24, kBp12, kBp24 };

template <class Kind>
class LadderNodeKind : public ::testing::Test {};
using LadderKinds = ::testing::Types<LadderKind, PreciseLadderKind>;
TYPED_TEST_SUITE(LadderNodeKind, LadderKinds);

TYPED_TEST(LadderNodeKind, SlopeSelectsAndBlendsTaps) {
  using Kind = TypeParam;
  using Real = typename Kind::Real;
  struct Case {
    Real slope;
    Tap low;
    Tap high;  // the audio output is the mean of the two (the same tap: exactly it)
  };
  // Slope 9 lies halfway between 6 and 12, so taps of 0.4 and 0.2 must blend to 0.3. Slope 30 is
  // held at 24, and NaN also selects the 24 dB tap.
  const std::array<Case, 7> cases{{{6, kLp6, kLp6},
                                   {9, kLp6, kLp12},
                                   {12, kLp12, kLp12},
                                   {18, kLp18, kLp18},
                                   {24, kLp24, kLp24},
                                   {30, kLp24, kLp24},
                                   {std::numeric_limits<Real>::quiet_NaN(), kLp24, kLp24}}};
  for (const Case& c : cases) {
    typename Kind::State state = Kind::make();
    auto controls = Kind::defaults();
    controls[6] = c.slope;
    std::array<Real, Kind::kInputs> inputs{};
    std::array<Real, Kind::kOutputs> out{};
    std::uint32_t seed = 21;
    for (int n = 0; n < 300; ++n) {
      inputs[0] = filter_nodes_noise(seed);
      Kind::step(state, controls, inputs, 60, out);
      // On a whole slope the audio must equal the tap exactly, with nothing leaking in from a
      // neighbour. The blend may round differently from the mean computed here, so it gets a small
      // absolute and relative tolerance.
      if (c.low == c.high) {
        ASSERT_EQ(out[kAudio], out[c.low]) << "slope " << c.slope << ", sample " << n;
      } else {
        const Real mean = (out[c.low] + out[c.high]) / 2;
        ASSERT_NEAR(out[kAudio], mean, 1e-6 * (1 + std::fabs(mean))) << "slope " << c.slope;
      }
    }
  }
}

TYPED_TEST(LadderNodeKind, HighpassModeAtSlope24GivesTheHighpass24Tap) {
  using Kind = TypeParam;
  using Real = typename Kind::Real;
  typename Kind::State state = Kind::make();
  // The mode is changed on a state built as lowpass, so the kernel has to read it while stepping
  // rather than fix it at construction.
  state.mode = LadderMode::Highpass;
  std::array<Real, Kind::kInputs> inputs{};
  std::array<Real, Kind::kOutputs> out{};
  std::uint32_t seed = 5;
  for (int n = 0; n < 300; ++n) {
    inputs[0] = filter_nodes_noise(seed);
    Kind::step(state, Kind::defaults(), inputs, 60, out);
    ASSERT_EQ(out[kAudio], out[kHp24]);
  }
}

// The output gain scales every output: 20 dB passes in single precision, the
// precise kernel clamps to 12 dB and reads NaN as 0 dB.
TYPED_TEST(LadderNodeKind, OutputGainLaw) {
  using Kind = TypeParam;
  using Real = typename Kind::Real;
  constexpr bool kPrecise = std::is_same_v<Real, double>;
  struct Case {
    Real decibels;
    long double applied;
  };
  // The precise kernel limits 20 to 12 dB and -50 to -36 dB, while single precision applies both
  // as given. The -1 in the NaN row is only a marker for NaN output in single precision, not a
  // gain.
  const std::array<Case, 4> cases{{
      {20, kPrecise ? 12.0L : 20.0L},
      {-6, -6},
      {-50, kPrecise ? -36.0L : -50.0L},
      {std::numeric_limits<Real>::quiet_NaN(), kPrecise ? 0.0L : -1.0L},
  }};
  for (const Case& c : cases) {
    typename Kind::State reference = Kind::make();
    typename Kind::State gained = Kind::make();
    auto controls = Kind::defaults();
    std::array<Real, Kind::kInputs> inputs{};
    std::array<Real, Kind::kOutputs> plain{};
    std::array<Real, Kind::kOutputs> out{};
    std::uint32_t seed = 6;
    for (int n = 0; n < 100; ++n) {
      inputs[0] = filter_nodes_noise(seed);
      // The two ladders share controls and noise and differ only in this slot, set just before
      // each step. The scaling comparison holds because the gain does not feed back into the
      // filter memories, which therefore stay equal.
      controls[7] = 0;
      Kind::step(reference, controls, inputs, 60, plain);
      controls[7] = c.decibels;
      Kind::step(gained, controls, inputs, 60, out);
      // The rows at -6 and -50 are also below -0.5, so the self-inequality is what picks out NaN.
      // In the precise kernel that row has an applied gain of 0 and goes on to the ordinary
      // comparison.
      if (c.applied < -0.5L && c.decibels != c.decibels) {
        // A NaN gain in single precision reaches the dispatch as NaN outputs.
        ASSERT_TRUE(std::isnan(out[kAudio]));
        continue;
      }
      const long double factor = std::pow(10.0L, c.applied / 20.0L);
      for (std::size_t i = 0; i < Kind::kOutputs; ++i) {
        const long double expected = factor * plain[i];
        ASSERT_NEAR(out[i], expected, (kPrecise ? 1e-15L : 3e-7L) * std::fabs(expected))
            << "gain " << c.decibels << ", output " << i;
      }
    }
  }
}

TYPED_TEST(LadderNodeKind, ResetZeroesTheHistoryAndKeepsTheSettings) {
  using Kind = TypeParam;
  typename Kind::State state = Kind::make();
  // The run leaves nonzero histories and designed coefficients. These are recorded before the
  // reset, so the checks separate what must be cleared, the integrator and stage arrays and both
  // counters, from what must survive, the coefficients and the pitch ratio.
  run<Kind>(state, Kind::defaults(), 200, 13);
  const double g = state.core.g;
  const double k = state.core.k;
  const double makeup = state.core.makeup;
  const auto pitch = state.pitch;
  Kind::reset(state);
  EXPECT_EQ(state.core.s, (std::array<double, 4>{}));
  EXPECT_EQ(state.core.y, (std::array<double, 4>{}));
  EXPECT_EQ(state.core.sanitized_count, 0u);
  EXPECT_EQ(state.core.non_converged_count, 0u);
  EXPECT_EQ(state.core.g, g);
  EXPECT_EQ(state.core.k, k);
  EXPECT_EQ(state.core.makeup, makeup);
  EXPECT_EQ(state.pitch.ratio, pitch.ratio);
}

// ------------------------------------------------------------------ filter

TEST(FilterNode, ResetKeepsTheDesignSoTheFirstSampleRecomputesNothing) {
  FilterNodeState state = filter_node_new(kFilterNodesRate, FilterMode::Bandpass);
  // Tracking 1 at note 64 adds 4 semitones to the 0.5 offset, a shift of 4.5. A reset that put the
  // pitch cache back to offset 0 and ratio 1 would therefore be noticed.
  const std::array<float, 3> controls{700, 0.5f, 1};
  std::array<float, 1> out{};
  std::uint32_t seed = 17;
  for (int n = 0; n < 100; ++n) {
    FilterKind::step(state, controls, std::array<float, 3>{filter_nodes_noise(seed), 0.5f, 0}, 64,
                     out);
  }
  filter_node_reset(state);
  // Taken after the reset and before the next step. Had the reset cleared the design, the step
  // would have to rebuild it and the fields would no longer match this copy. Silence into cleared
  // histories gives the exact zero checked below.
  FilterNodeState before = state;
  FilterKind::step(state, controls, std::array<float, 3>{0, 0.5f, 0}, 64, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(state.svf.g, before.svf.g);
  EXPECT_EQ(state.svf.a1, before.svf.a1);
  EXPECT_EQ(state.svf.k, before.svf.k);
  EXPECT_EQ(state.pitch.offset, before.pitch.offset);
  EXPECT_EQ(state.pitch.ratio, before.pitch.ratio);
}

TEST(FilterNode, ConstructionFollowsTheRate) {
  struct Case {
    float rate;
    float cutoff;
  };
  // The stored cutoff stays 1000 Hz at a 2000 Hz rate, where it equals half the rate, and also
  // when the rate is NaN. The pitch cache starts as a consistent pair, offset 0 with ratio 1.
  for (const Case c : {Case{48000, 1000}, Case{2000, 1000}, Case{kFilterNodesNaN, 1000}}) {
    const FilterNodeState state = filter_node_new(c.rate, FilterMode::Highpass);
    EXPECT_EQ(state.svf.cutoff, c.cutoff);
    EXPECT_EQ(state.svf.k, 2.0f);
    EXPECT_EQ(state.pitch.offset, 0.0f);
    EXPECT_EQ(state.pitch.ratio, 1.0f);
    EXPECT_EQ(state.mode, FilterMode::Highpass);
  }
}

// ------------------------------------------------------------------ filter_bank

std::array<float, kFilterBankOutputs> bank_step(FilterBankNodeState& state,
                                                const std::array<float, 34>& controls, float x,
                                                std::array<float, kFilterBankInputs> inputs = {}) {
  // The inputs arrive by value, so placing the audio in slot 0 leaves the caller's array untouched
  // and it can be reused each sample. The note is fixed at 60, where key tracking contributes
  // nothing.
  std::array<float, kFilterBankOutputs> out{};
  inputs[0] = x;
  filter_bank_node_step(state, controls, inputs, 60, out);
  return out;
}

TEST(FilterBankNode, MixZeroGivesTheDryInputTimesTheOutputGain) {
  FilterBankNodeState state = filter_bank_node_new(kFilterNodesRate);
  auto controls = bank_defaults();
  controls[5] = 6;  // dB
  // With no wet signal the bands drop out, leaving the input times about 1.9953 for 6 dB. This
  // also shows that the output gain applies to the dry path.
  controls[6] = 0;
  const long double factor = std::pow(10.0L, 6.0L / 20.0L);
  std::uint32_t seed = 12;
  for (int n = 0; n < 500; ++n) {
    const float x = filter_nodes_noise(seed);
    const auto out = bank_step(state, controls, x);
    ASSERT_NEAR(out[0], factor * x, 2e-7L * factor);
  }
}

TEST(FilterBankNode, MixIsLimitedToZeroToOne) {
  struct Case {
    float mix;
    float offset;
    float as;
  };
  // The offset is added before limiting: 0 - 3 reads as 0, 1 + 5 as 1, and 0.25 + 0.25 as 0.5
  // exactly. A NaN mix reads as 0, fully dry. The reference receives the result directly, with no
  // offset input.
  for (const Case c :
       {Case{0, -3, 0}, Case{1, 5, 1}, Case{0.25f, 0.25f, 0.5f}, Case{kFilterNodesNaN, 0, 0}}) {
    FilterBankNodeState state = filter_bank_node_new(kFilterNodesRate);
    FilterBankNodeState reference = filter_bank_node_new(kFilterNodesRate);
    auto controls = bank_defaults();
    controls[6] = c.mix;
    auto reference_controls = bank_defaults();
    reference_controls[6] = c.as;
    std::array<float, kFilterBankInputs> inputs{};
    inputs[3] = c.offset;
    std::uint32_t seed = 19;
    for (int n = 0; n < 100; ++n) {
      const float x = filter_nodes_noise(seed);
      ASSERT_EQ(bank_step(state, controls, x, inputs), bank_step(reference, reference_controls, x))
          << "mix " << c.mix << " + " << c.offset;
    }
  }
}

TEST(FilterBankNode, AudioIsTheSumOfTheWeightedBandsAtFullMix) {
  FilterBankNodeState state = filter_bank_node_new(kFilterNodesRate);
  auto controls = bank_defaults();
  controls[5] = -3;
  // Levels run from -2 to about 1.9 in steps of 0.3, so both signs occur and none reaches the
  // limit of 4. The outputs summed below already carry their level and the -3 dB output gain,
  // hence no further scaling.
  for (std::size_t j = 0; j < 14; ++j) controls[8 + j] = -2.0f + 0.3f * static_cast<float>(j);
  std::uint32_t seed = 23;
  for (int n = 0; n < 500; ++n) {
    const auto out = bank_step(state, controls, filter_nodes_noise(seed));
    long double sum = 0;
    long double scale = 0;
    for (std::size_t j = 1; j < 15; ++j) {
      sum += out[j];
      // Bands of opposite sign can nearly cancel, so the tolerance follows the sum of magnitudes
      // rather than the possibly tiny sum itself.
      scale += std::fabs(out[j]);
    }
    // (wet - dry) + dry rounds at the input's scale.
    ASSERT_NEAR(out[0], sum, 1e-6L * (scale + 1));
  }
}

TEST(FilterBankNode, AllLevelsZeroSilencesTheMix) {
  FilterBankNodeState state = filter_bank_node_new(kFilterNodesRate);
  auto controls = bank_defaults();
  for (std::size_t j = 8; j < 22; ++j) controls[j] = 0;
  std::uint32_t seed = 29;
  for (int n = 0; n < 300; ++n) {
    const auto out = bank_step(state, controls, filter_nodes_noise(seed));
    // The default mix of 1 must remove the dry signal completely, so the result has to be exactly
    // zero, not merely small.
    ASSERT_EQ(out[0], 0.0f);
  }
}

// A NaN level, from the control or from its offset input, silences that band
// and only that band: the run matches a level of exactly 0 there.
TEST(FilterBankNode, NanLevelSilencesOneBand) {
  for (const bool through_input : {false, true}) {
    FilterBankNodeState state = filter_bank_node_new(kFilterNodesRate);
    FilterBankNodeState reference = filter_bank_node_new(kFilterNodesRate);
    // Three banks take the same samples: one with the NaN, one with that level at 0, and one with
    // default levels. The second shows what the damaged band should give, the third that its
    // neighbours are unchanged.
    FilterBankNodeState full = filter_bank_node_new(kFilterNodesRate);
    auto controls = bank_defaults();
    std::array<float, kFilterBankInputs> inputs{};
    if (through_input) {
      // Slots 4 + 5, 8 + 5 and 1 + 5 are the offset input, level control and output of the same
      // band, index 5 counting from zero.
      inputs[4 + 5] = kFilterNodesNaN;
    } else {
      controls[8 + 5] = kFilterNodesNaN;
    }
    auto reference_controls = bank_defaults();
    reference_controls[8 + 5] = 0;
    std::uint32_t seed = 31;
    for (int n = 0; n < 300; ++n) {
      const float x = filter_nodes_noise(seed);
      const auto out = bank_step(state, controls, x, inputs);
      // Comparing the whole frame includes the mixed audio at index 0, so a NaN leaking from the
      // band into the sum would fail here, as NaN never compares equal.
      ASSERT_EQ(out, bank_step(reference, reference_controls, x));
      const auto all = bank_step(full, bank_defaults(), x);
      ASSERT_EQ(out[1 + 5], 0.0f);
      for (std::size_t j = 1; j < 15; ++j) {
        if (j != 1 + 5) {
          ASSERT_EQ(out[j], all[j]) << "band output " << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::synth {
namespace {

// Control plus offset input, limited to -4..=4.
TEST(FilterBankNode, LevelsAddTheirOffsetAndStayWithinFour) {
  struct Case {
    float level;
    float offset;
    float as;
  };
  // 3 + 5 = 8 is held at 4, -3 - 9 = -12 at -4, and 0.5 + 0.25 = 0.75 passes unchanged. These
  // values are exact in binary, so the frames can be compared for equality.
  for (const Case c : {Case{3, 5, 4}, Case{-3, -9, -4}, Case{0.5f, 0.25f, 0.75f}}) {
    FilterBankNodeState state = filter_bank_node_new(kFilterNodesRate);
    FilterBankNodeState reference = filter_bank_node_new(kFilterNodesRate);
    auto controls = bank_defaults();
    auto reference_controls = bank_defaults();
    std::array<float, kFilterBankInputs> inputs{};
    // The fourteen bands are shifted together, so a level paired with the wrong offset slot, or a
    // band without the limit, would change a frame. The reference gets the limited level with its
    // offset inputs at zero.
    for (std::size_t j = 0; j < 14; ++j) {
      controls[8 + j] = c.level;
      inputs[4 + j] = c.offset;
      reference_controls[8 + j] = c.as;
    }
    std::uint32_t seed = 37;
    for (int n = 0; n < 100; ++n) {
      const float x = filter_nodes_noise(seed);
      ASSERT_EQ(bank_step(state, controls, x, inputs), bank_step(reference, reference_controls, x))
          << "level " << c.level << " + " << c.offset;
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
