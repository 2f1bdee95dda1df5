// The FM operator kernels, and both kinds as the node runtime builds, steps,
// resets, restarts and copies them.
#include "core/synth/nodes/fm/fm_operator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/fft/prepared_fft.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/oscillator/unit_phase.hpp"
#include "core/synth/nodes/runtime/bindings/all_bindings.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Controls: ratio, transpose, fine, level, index, start phase, restart.
using Controls = std::array<float, 7>;
// Inputs: frequency, transpose, linear_fm, phase_modulation.
using Inputs = std::array<float, 4>;

TEST(UnitPhaseTest, WrapsOneStepOrReducesFurther) {
  struct Case {
    double phase, hz, after;
  };
  const Case cases[] = {
      {0.25, 12000, 0.5}, {0.75, 24000, 0.25},  {0.25, -24000, 0.75}, {0.5, -24000, 0.0},
      {0.5, 120000, 0.0}, {0.25, -108000, 0.0}, {0.5, -72000, 0.0},   {0.75, 0, 0.75},
  };
  for (const Case& c : cases) {
    double phase = c.phase;
    EXPECT_EQ(wrap_unit_phase(phase, c.hz, 48000.0), c.phase);
    EXPECT_EQ(phase, c.after) << c.phase << " " << c.hz;
  }
}

TEST(UnitPhaseTest, AdvanceByAnIncrementStoresTheWrappedPhaseAndReturnsTheOld) {
  struct Case {
    double phase, increment, after;
  };
  // -3.25 takes 0.5 to -2.75, which wraps up to 0.25.
  const Case cases[] = {{0.75, 0.5, 0.25}, {0.5, -3.25, 0.25}, {0.25, -0.5, 0.75}, {0.0, 1.0, 0.0}};
  for (const Case& c : cases) {
    double phase = c.phase;
    EXPECT_EQ(advance_wrapped_unit_phase(phase, c.increment), c.phase);
    EXPECT_EQ(phase, c.after) << c.phase << " " << c.increment;
  }
}

// The interval is half open, so 1.0 maps to 0.0. For -1e-20 the plain wrap 1 - 1e-20 rounds to
// exactly 1.0 in binary64, so that result has to become 0.0 too. A NaN or infinite start falls
// back to 0.0.
TEST(FmOperatorTest, StartPhaseWrapsIntoTheUnitInterval) {
  const std::pair<double, double> cases[] = {{0.25, 0.25},
                                             {1.25, 0.25},
                                             {-0.25, 0.75},
                                             {1.0, 0.0},
                                             {-1e-20, 0.0},
                                             {std::numeric_limits<double>::quiet_NaN(), 0.0},
                                             {std::numeric_limits<double>::infinity(), 0.0}};
  for (auto [start, phase] : cases) EXPECT_EQ(fm_start_phase(start), phase) << start;
}

// A carrier at bin kc, phase-modulated with index beta by an operator at bin
// km, has sidebands kc + n km of magnitude |J_n(beta)|.
TEST(FmOperatorTest, SidebandsFollowBesselFunctions) {
  // At these settings the carrier runs at 12000 Hz and the modulator at 750 Hz. Both complete
  // whole cycles within the block, so no energy leaks between bins and no window is needed.
  constexpr std::size_t kSize = 4096;
  constexpr double kRate = 48000.0;
  constexpr int kCarrierBin = 1024;
  constexpr int kModulatorBin = 64;
  const auto plan = fft::prepared_fft_plan<double>(kSize);
  // 2.4048 is close to the first zero of J_0, where the carrier line itself nearly vanishes.
  for (double beta : {0.5, 1.5, 2.4048, 4.0}) {
    FmOperatorState modulator = fm_source_new(48000.0f, 0.0);
    FmOperatorState carrier = fm_source_new(48000.0f, 0.0);
    const Controls plain{1, 0, 0, 1, 0, 0, 0};
    const Controls carrier_controls{1, 0, 0, 1, static_cast<float>(beta), 0, 0};
    std::vector<double> re(kSize), im(kSize);
    for (std::size_t n = 0; n < kSize; ++n) {
      // The modulator is sampled first so that the carrier gets its value for the same sample.
      // Beta is the carrier's index control, which scales the phase modulation input in radians.
      const float m =
          fm_source_sample(modulator, Inputs{kModulatorBin * kRate / kSize, 0, 0, 0}, plain);
      re[n] =
          fm_source_sample(carrier, Inputs{kCarrierBin * kRate / kSize, 0, 0, m}, carrier_controls);
    }
    fft::prepared_fft_forward(plan, re, im);
    for (int order = -6; order <= 6; ++order) {
      const std::size_t bin = kCarrierBin + order * kModulatorBin;
      // A real sine of amplitude 1 gives a magnitude of kSize / 2 in its bin, so this division
      // yields the amplitude. The sign of J_n is lost in the magnitude, hence the fabs, and |J_-n|
      // = |J_n| allows the absolute order.
      const double magnitude = std::hypot(re[bin], im[bin]) / (kSize / 2.0);
      EXPECT_NEAR(magnitude, std::fabs(std::cyl_bessel_j(std::abs(order), beta)), 2e-5)
          << "beta " << beta << " order " << order;
    }
  }
}

// Linear FM sweeping the frequency through zero runs the phase backwards,
// following the integrated frequency without a jump.
TEST(FmOperatorTest, NegativeFrequencyRunsBackwardsWithoutJump) {
  for (bool native : {false, true}) {
    FmOperatorState single = fm_source_new(48000.0f, 0.125);
    NativeFmOperatorState wide = native_fm_new(48000.0f, 0.125);
    const Controls controls{1, 0, 0, 1, 0, 0.125f, 0};
    const std::array<double, 7> wide_controls{1, 0, 0, 1, 0, 0.125, 0};
    // Reference phase, summed in long double and left unwrapped, since whole cycles do not change
    // the sine.
    long double phase = 0.125L;
    // Seeded with the expected first output; starting from 0 would register as a jump of about
    // 0.707.
    float previous = std::sin(2.0f * std::numbers::pi_v<float> * 0.125f);
    for (int n = 0; n < 4800; ++n) {
      // From +400 Hz down to -400 Hz and back.
      const float fm = -800.0f * std::sin(std::numbers::pi_v<float> * static_cast<float>(n) / 4800);
      double value = 0.0;
      if (native) {
        value = native_fm_sample(wide, std::array<double, 4>{400, 0, fm, 0}, wide_controls);
      } else {
        value = fm_source_sample(single, Inputs{400, 0, fm, 0}, controls);
      }
      const long double expected = std::sin(2.0L * std::numbers::pi_v<long double> * phase);
      ASSERT_NEAR(value, static_cast<double>(expected), native ? 1e-4 : 1e-6) << n;
      // A sine moves by at most 2 pi |f| / rate per sample, about 0.0524 at 400 Hz, so a phase
      // jump at a zero crossing of the frequency would show here.
      ASSERT_LT(std::fabs(value - previous), 2.0 * std::numbers::pi * 400.0 / 48000.0 + 1e-4);
      previous = static_cast<float>(value);
      // Advanced after the comparison, because the operators output at the current phase and then
      // move it.
      phase += static_cast<long double>(400.0f + fm) / 48000.0L;
    }
  }
}

TEST(FmOperatorTest, FrequencyClampsAndNonFiniteFallsBack) {
  // Binary32: a non-finite frequency holds the phase; a huge one moves by
  // 0.45 cycles.
  FmOperatorState single = fm_source_new(48000.0f, 0.25);
  const Controls controls{1, 0, 0, 2, 0, 0, 0};
  EXPECT_FLOAT_EQ(fm_source_sample(single, Inputs{kNaN, 0, 0, 0}, controls), 2.0f);
  EXPECT_EQ(single.phase, 0.25);
  fm_source_sample(single, Inputs{1e9f, 0, 0, 0}, controls);
  // The limit is 0.45 of the sample rate, 21600 Hz, so the phase moves from 0.25 to about 0.7. The
  // expectation forms the limit in binary32 before widening: 0.45f is off from 0.45 by about 1e-8,
  // far more than this comparison allows.
  EXPECT_DOUBLE_EQ(single.phase, 0.25 + static_cast<double>(0.45f * 48000.0f) / 48000.0);
  // Native: a non-finite frequency plays 440 Hz.
  NativeFmOperatorState wide = native_fm_new(48000.0f, 0.0);
  const std::array<double, 7> wide_controls{1, 0, 0, 1, 0, 0, 0};
  native_fm_sample(wide, std::array<double, 4>{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
                   wide_controls);
  EXPECT_DOUBLE_EQ(wide.phase, 440.0 / 48000.0);
  native_fm_sample(wide, std::array<double, 4>{-1e9, 0, 0, 0}, wide_controls);
  // This step starts from the 440 Hz phase just checked: 0.00917 - 0.45 is negative, so one cycle
  // is added, giving about 0.559.
  EXPECT_DOUBLE_EQ(wide.phase, 440.0 / 48000.0 - 0.45 + 1.0);
}

// Owns what one processor needs to be built and stepped by the runtime. A test may change inputs
// between calls; step() passes the members afresh each time.
struct Node {
  ProcessorDescriptor descriptor;
  std::vector<float> controls;
  std::vector<float> inputs = std::vector<float>(4);
  std::vector<float> outputs = std::vector<float>(1);
  std::array<bool, 4> connected{};
  ExecutableNode node;
  ProcessorState state;
  VoiceFrameInputs frame;

  // The state is built here, so a refused law shows as an exception from the constructor. The
  // controls are moved into the member first and the context is given the member, not the emptied
  // parameter. No input is marked connected, and resources may stay null for a law that needs no
  // tables.
  Node(ProcessorKind kind, std::vector<float> c, std::uint8_t law = 0,
       const PreparedNodeResources* resources = nullptr)
      : controls(std::move(c)) {
    descriptor.kind = kind;
    descriptor.law = law;
    StateBuildContext context;
    context.descriptor = &descriptor;
    context.node = &node;
    context.controls = controls;
    context.connected = connected;
    context.resources = resources;
    state = build_processor_state(context);
  }
  // Runs one sample through the binary32 dispatch entry. A native node throws here and has to go
  // through step_wide instead.
  float step() {
    KernelArgs args;
    args.inputs = inputs;
    args.controls = controls;
    args.outputs = outputs;
    args.frame = &frame;
    dispatch_processor_f32(state, args);
    return outputs[0];
  }
  NodeEventContext event() const {
    NodeEventContext context;
    context.values = controls;
    return context;
  }
};

TEST(FmOperatorDispatchTest, StepsResetsRestartsAndCopies) {
  EXPECT_TRUE(processor_kind_exists(ProcessorKind::FmOperator));
  EXPECT_TRUE(processor_kind_exists(ProcessorKind::NativeFmOperator));
  // At 1200 Hz a step moves the phase by 0.025 cycles. The three nodes start at phase 0.25, where
  // the sine peaks, so an output of 1 marks a node that is back at its start.
  Node held(ProcessorKind::FmOperator, {1, 0, 0, 1, 0, 0.25f, 0});
  Node restarting(ProcessorKind::FmOperator, {1, 0, 0, 1, 0, 0.25f, 1});
  Node copy(ProcessorKind::FmOperator, {1, 0, 0, 1, 0, 0.25f, 1});
  for (Node* node : {&held, &restarting, &copy}) node->inputs[0] = 1200;
  // The nodes are built above this line, so the scope covers stepping, copying, note start and
  // reset but not construction.
  veltrane::test::RealTimeScope real_time;
  EXPECT_FLOAT_EQ(held.step(), 1.0f);  // sin(2 pi 0.25)
  restarting.step();
  held.step();
  restarting.step();
  copy_processor_state(copy.state, restarting.state);
  // restarting has taken two steps and sits at phase 0.30. copy has taken none, so without the
  // copied state it would play 1.0 against about 0.951.
  EXPECT_EQ(copy.step(), restarting.step());
  // Note start restarts only with control 6 high; voice reset always.
  start_note_processor_state(held.state, held.event());
  start_note_processor_state(restarting.state, restarting.event());
  EXPECT_FLOAT_EQ(restarting.step(), 1.0f);
  // held took two steps and ignored the note start, so it plays sin(2 pi 0.30), about 0.951. The
  // reset below brings it back to 1 although its control 6 is 0.
  EXPECT_NE(held.step(), 1.0f);
  reset_processor_state(held.state, held.event());
  EXPECT_FLOAT_EQ(held.step(), 1.0f);
}

TEST(FmOperatorDispatchTest, NativeRunsOnlyInTheWideEntryAndChecksItsLaw) {
  Node native(ProcessorKind::NativeFmOperator, {1, 0, 0, 1, 0, 0, 0});
  EXPECT_THAT([&] { native.step(); },
              ThrowsInternalError(
                  "internal error: entered unreachable code: native FM requires the validated "
                  "wide entry"));
  using Binding = ProcessorBinding<ProcessorKind::NativeFmOperator>;
  NativeFmOperatorState a = native_fm_new(48000.0f, 0.0);
  NativeFmOperatorState b = native_fm_new(48000.0f, 0.0);
  // Changing this tag alone is enough for a refusal, although the two states are otherwise built
  // alike.
  b.law = 1;
  EXPECT_THAT([&] { Binding::copy(a, b); },
              ThrowsInternalError(
                  "internal error: entered unreachable code: checkpoint program binds native FM "
                  "source law"));
  // The binary32 and native operators agree to single precision.
  FmOperatorState single = fm_source_new(48000.0f, 0.0);
  // Phase modulation 0.3 with index 2 shifts the sine by 0.6 radians in both kernels. The wide
  // entry takes binary64 ports but binary32 controls, so one controls array serves both.
  std::array<double, 4> wide_inputs{440, 0, 0, 0.3};
  std::array<double, 1> out{};
  WideKernelArgs args;
  args.inputs = wide_inputs;
  const std::array<float, 7> controls{1, 0, 0, 1, 2, 0, 0};
  args.controls = controls;
  args.outputs = out;
  for (int n = 0; n < 64; ++n) {
    Binding::step_wide(a, args);
    EXPECT_NEAR(out[0], fm_source_sample(single, Inputs{440, 0, 0, 0.3f}, controls), 1e-6);
  }
  // Without the resources' tables the reconstructed law cannot be built.
  EXPECT_THAT(
      [] {
        // resources is left null here, so the throw comes out of the Node constructor while it
        // builds the state.
        Node(ProcessorKind::FmOperator, {1, 0, 0, 1, 0, 0, 0}, 1);
      },
      ThrowsInternalError("prepared reconstructed phase source plan"));
  EXPECT_THAT(
      [] {
        Node(ProcessorKind::NativeFmOperator, {1, 0, 0, 1, 0, 0, 0}, 1);
      },
      ThrowsInternalError("prepared native FM reconstruction plan"));
}

// Resources holding only the phase-reconstruction tables.
PreparedNodeResources reconstruction_resources() {
  PreparedNodeResources resources;
  resources.phase_tables =
      share_phase_reconstruction_tables(storage::SynthesisReservation::unbudgeted(
          storage::shared_backing_record_size<PhaseReconstructionTables>()));
  return resources;
}

constexpr std::uint8_t kReconstructedLaw = 1;

// Steps a reconstructed node (binary32 in the ordinary entry, native in the
// wide one) with a moving frequency and phase modulation.
struct ReconstructedNode {
  bool native;
  Node node;
  std::array<double, 4> wide_inputs{};
  std::array<double, 1> wide_out{};
  ReconstructedNode(bool wide, const PreparedNodeResources& resources, float start)
      : native(wide),
        node(wide ? ProcessorKind::NativeFmOperator : ProcessorKind::FmOperator,
             {1, 0, 0, 0.8f, 3, start, 1}, kReconstructedLaw, &resources) {}
  double step(int n) {
    const float f = 300.0f + 40.0f * std::sin(0.01f * static_cast<float>(n));
    const float pm = std::sin(0.05f * static_cast<float>(n));
    if (!native) {
      // The vector already holds four values, so its storage is reused and the assignment does not
      // allocate inside a real-time scope.
      node.inputs = {f, 0, 0, pm};
      return node.step();
    }
    wide_inputs = {f, 0, 0, pm};
    WideKernelArgs args;
    args.inputs = wide_inputs;
    args.controls = node.controls;
    args.outputs = wide_out;
    // Goes straight to the binding with the native state taken out of the ProcessorState, because
    // the ordinary dispatch entry refuses native nodes.
    ProcessorBinding<ProcessorKind::NativeFmOperator>::step_wide(
        ProcessorStateAccess::get<ProcessorKind::NativeFmOperator>(node.state), args);
    return wide_out[0];
  }
};

TEST(FmOperatorDispatchTest, ReconstructedStatesResetToFreshAndCopyMidNote) {
  const PreparedNodeResources resources = reconstruction_resources();
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "binary32");
    ReconstructedNode played(native, resources, 0.25f);
    ReconstructedNode fresh(native, resources, 0.25f);
    // Built with a different start phase, so matching output after the copy has to come from the
    // copied state and not from equal construction.
    ReconstructedNode copy(native, resources, 0.75f);
    std::vector<double> expected(2048);
    bool sounded = false;
    {
      veltrane::test::RealTimeScope real_time;
      // The step is the left operand of || so that it always runs; the other way round, stepping
      // would stop at the first non-zero sample. sounded guards against all-zero output, which
      // would satisfy the equalities below without proving anything.
      for (int n = 0; n < 300; ++n) sounded = played.step(n) != 0.0 || sounded;
      copy_processor_state(copy.node.state, played.node.state);
      // n starts again from 0, a jump in the inputs that both nodes see alike while their states
      // carry on mid-note.
      for (int n = 0; n < 2048; ++n) {
        const double a = played.step(n);
        ASSERT_EQ(a, copy.step(n)) << n;
      }
      reset_processor_state(played.node.state, played.node.event());
      for (int n = 0; n < 2048; ++n) expected[n] = played.step(n);
    }
    EXPECT_TRUE(sounded);
    // fresh takes its first step here, so nothing of the 2348 samples played before the reset may
    // show in the output.
    for (int n = 0; n < 2048; ++n) ASSERT_EQ(expected[n], fresh.step(n)) << n;
  }
}

TEST(FmOperatorDispatchTest, CopiesAcrossPhaseLawsAreRefused) {
  const PreparedNodeResources resources = reconstruction_resources();
  struct Case {
    ProcessorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {ProcessorKind::FmOperator,
       "internal error: entered unreachable code: checkpoint construction source law"},
      {ProcessorKind::NativeFmOperator,
       "internal error: entered unreachable code: checkpoint program binds native FM source law"},
  };
  // Both directions are tried, as the refusal must not depend on which side is the reconstructed
  // one.
  for (const Case& c : cases) {
    Node point(c.kind, {1, 0, 0, 1, 0, 0, 0});
    Node reconstructed(c.kind, {1, 0, 0, 1, 0, 0, 0}, kReconstructedLaw, &resources);
    EXPECT_THAT([&] { copy_processor_state(point.state, reconstructed.state); },
                ThrowsInternalError(c.text));
    EXPECT_THAT([&] { copy_processor_state(reconstructed.state, point.state); },
                ThrowsInternalError(c.text));
  }
}

// What a reconstructed state allocates when built is what its storage row
// counts, and dropping it gives the table references back.
TEST(FmOperatorDispatchTest, ReconstructedStatesOwnExactlyWhatTheyCount) {
  const PreparedNodeResources resources = reconstruction_resources();
  for (const ProcessorKind kind : {ProcessorKind::FmOperator, ProcessorKind::NativeFmOperator}) {
    ProcessorDescriptor descriptor;
    descriptor.kind = kind;
    descriptor.law = kReconstructedLaw;
    StateShape shape;
    shape.descriptor = &descriptor;
    const auto counted = processor_state_storage(shape);
    ASSERT_TRUE(counted.has_value());
    const std::vector<float> controls{1, 0, 0, 1, 0, 0, 0};
    const std::array<bool, 4> connected{};
    ExecutableNode node;
    StateBuildContext context;
    context.descriptor = &descriptor;
    context.node = &node;
    context.controls = controls;
    context.connected = connected;
    context.resources = &resources;
    std::size_t allocations = 0;
    std::size_t bytes = 0;
    {
      // The state lives in the outer block and the counter in the inner one, so the counter sees
      // the build but not the release of the state.
      ProcessorState state;
      {
        veltrane::test::AllocationCounter counter;
        state = build_processor_state(context);
        allocations = counter.allocations();
        bytes = counter.bytes_allocated();
      }
      // One reference belongs to resources and two to the built state; after the block ends only
      // the first is left.
      EXPECT_EQ(resources.phase_tables.strong_count(), 3u);
    }
    EXPECT_EQ(allocations, counted->allocations) << static_cast<int>(kind);
    EXPECT_EQ(bytes, counted->bytes) << static_cast<int>(kind);
    EXPECT_EQ(resources.phase_tables.strong_count(), 1u);
  }
}

}  // namespace
}  // namespace veltrane::synth
