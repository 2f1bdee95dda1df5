// The oscillator kind through the node runtime's tables: construction from
// its descriptor, the binary32 dispatch, checkpoint copy, reset, note start
// and the storage its state takes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

// The sixth value, 0.25, is the start phase that a built state begins from. Restart on note is 0
// here, so a test that wants a restart has to set it.
constexpr std::array<float, 7> kOscillatorDispatchControls{1.0f, 0.0f,  0.0f, 0.8f,
                                                           0.5f, 0.25f, 0.0f};

// The descriptor has no fields named for an oscillator: the waveform travels in mode and the
// variant in law, each narrowed to one byte.
ProcessorDescriptor descriptor(Waveform waveform, OscillatorVariant variant) {
  ProcessorDescriptor d;
  d.kind = ProcessorKind::Oscillator;
  d.mode = static_cast<std::uint8_t>(waveform);
  d.law = static_cast<std::uint8_t>(variant);
  return d;
}

// Without wide values the controls also serve as the authored binary32 values. With them, only the
// binary64 span is set and the binary32 one keeps its default. The context merely points at d,
// which must outlive the call.
ProcessorState build(const ProcessorDescriptor& d,
                     std::span<const float> controls = kOscillatorDispatchControls,
                     std::span<const double> wide = {}) {
  StateBuildContext context;
  context.descriptor = &d;
  context.rate = 48000.0;
  context.controls = controls;
  context.authored_binary64 = wide;
  if (wide.empty()) context.authored_binary32 = controls;
  return build_processor_state(context);
}

const OscillatorState& oscillator(const ProcessorState& state) {
  return ProcessorStateAccess::get<ProcessorKind::Oscillator>(state);
}

// Runs one sample and advances the state. The frame and the output live on this stack, and args
// refers to them only until the dispatch returns.
float dispatch(ProcessorState& state, std::span<const float> inputs,
               std::span<const float> controls = kOscillatorDispatchControls) {
  std::array<float, 1> outputs{};
  const VoiceFrameInputs frame;
  KernelArgs args;
  args.inputs = inputs;
  args.controls = controls;
  args.outputs = outputs;
  args.frame = &frame;
  dispatch_processor_f32(state, args);
  return outputs[0];
}

constexpr OscillatorVariant kOscillatorDispatchVariants[] = {
    OscillatorVariant::Original, OscillatorVariant::Accurate, OscillatorVariant::PrecisePitch,
    OscillatorVariant::Native64};

TEST(OscillatorDispatch, RunsTheKernelOfItsVariant) {
  EXPECT_TRUE(processor_kind_exists(ProcessorKind::Oscillator));
  EXPECT_EQ(kernel_output_form(ProcessorKind::Oscillator), KernelOutputForm::OneValue);
  for (const OscillatorVariant variant : kOscillatorDispatchVariants) {
    for (const Waveform waveform : {Waveform::Saw, Waveform::Triangle}) {
      ProcessorState state = build(descriptor(waveform, variant));
      ASSERT_EQ(state.kind(), ProcessorKind::Oscillator);
      EXPECT_EQ(oscillator(state).variant, variant);
      // Built without the tables, from the same start phase of 0.25, and then stepped in lockstep
      // with the dispatched state. Any difference in construction or kernel choice shows as an
      // unequal sample.
      OscillatorState direct = oscillator_construct(48000.0, waveform, variant, 0.25);
      for (int i = 0; i < 500; ++i) {
        // The pitch input rises by 1 each sample, from 220 to 719, so the kernels are compared
        // under changing pitch and not just in a steady tone.
        const std::array<float, 4> inputs{220.0f + i, 0.5f, 3.0f, 0.1f};
        ASSERT_EQ(dispatch(state, inputs),
                  oscillator_step(direct, inputs, kOscillatorDispatchControls))
            << static_cast<int>(variant) << " sample " << i;
      }
    }
  }
}

TEST(OscillatorDispatch, PreludeWidthAndRequirements) {
  ProcessorState state = build(descriptor(Waveform::Pulse, OscillatorVariant::Accurate));
  // A NaN in the fourth input must not reach the stored width, which stays at the control's 0.5.
  const std::array<float, 4> nan_width{440.0f, 0.0f, 0.0f, NAN};
  dispatch(state, nan_width);
  EXPECT_EQ(oscillator(state).precise.pulse_width, 0.5);
  const std::array<float, 4> narrow{440.0f, 0.0f, 0.0f, -0.49f};
  dispatch(state, narrow);
  // The control 0.5 plus -0.49 would be 0.01, below the floor. The expected value is 0.05f widened
  // to double, which is not equal to the double 0.05, since the limit is applied with float
  // precision.
  EXPECT_EQ(oscillator(state).precise.pulse_width, static_cast<double>(0.05f));
  // The width is read from index 3, so three inputs are one too few and must raise the error
  // instead of reading past the end.
  const std::array<float, 3> three_inputs{440.0f, 0.0f, 0.0f};
  EXPECT_THAT(
      [&] { dispatch(state, three_inputs); },
      veltrane::test::ThrowsInternalError("index out of bounds: the len is 3 but the index is 3"));
}

TEST(OscillatorDispatch, Native64StartsFromItsDoubleStartPhase) {
  // 0.1 and 0.1f differ by about 1.5e-9, far more than EXPECT_DOUBLE_EQ tolerates. The two phases
  // therefore reveal which array was used: Native64 keeps the double, while PrecisePitch starts
  // from the float although it is given the same wide values.
  const std::array<double, 7> wide{1.0, 0.0, 0.0, 1.0, 0.5, 0.1, 0.0};
  const std::array<float, 7> narrow{1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.1f, 0.0f};
  const ProcessorState native =
      build(descriptor(Waveform::Saw, OscillatorVariant::Native64), narrow, wide);
  const ProcessorState precise =
      build(descriptor(Waveform::Saw, OscillatorVariant::PrecisePitch), narrow, wide);
  EXPECT_DOUBLE_EQ(phase_accumulator_read(oscillator(native).precise.accumulator, 0.0), 0.1);
  EXPECT_DOUBLE_EQ(phase_accumulator_read(oscillator(precise).precise.accumulator, 0.0),
                   static_cast<double>(0.1f));
}

// Original keeps its phase in the single part; the other variants keep it in the accumulator of
// the precise part.
double phase_of(const ProcessorState& state) {
  const OscillatorState& o = oscillator(state);
  return o.variant == OscillatorVariant::Original
             ? o.single.phase
             : phase_accumulator_read(o.precise.accumulator, 0.0);
}

TEST(OscillatorDispatch, ResetAndNoteStartFollowTheStartControls) {
  for (const OscillatorVariant variant : kOscillatorDispatchVariants) {
    ProcessorState state = build(descriptor(Waveform::Saw, variant));
    const std::array<float, 4> inputs{1000.0f, 0.0f, 0.0f, 0.0f};
    // Eleven samples of 1000 Hz at 48000 Hz move the phase by 11/48, about 0.23. It is then
    // clearly away from 0.25, so a reset that did nothing would fail.
    for (int i = 0; i < 11; ++i) dispatch(state, inputs);
    std::array<float, 7> values = kOscillatorDispatchControls;
    values[kOscillatorStartPhase] = 1.25f;
    NodeEventContext context;
    // The context sees the array itself, so the later writes to values reach
    // start_note_processor_state without being assigned again.
    context.values = values;
    const double running = phase_of(state);
    start_note_processor_state(state, context);
    EXPECT_EQ(phase_of(state), running) << static_cast<int>(variant);
    reset_processor_state(state, context);
    // Start phases wrap into one cycle: 1.25 becomes 0.25 here, and -0.25 becomes 0.75 below.
    EXPECT_EQ(phase_of(state), 0.25) << static_cast<int>(variant);
    for (int i = 0; i < 11; ++i) dispatch(state, inputs);
    values[kOscillatorStartPhase] = -0.25f;
    values[kOscillatorRestartOnNote] = 1.0f;
    start_note_processor_state(state, context);
    EXPECT_EQ(phase_of(state), 0.75) << static_cast<int>(variant);
  }
}

TEST(OscillatorDispatch, CheckpointCopyNeedsTheSameVariant) {
  ProcessorState original = build(descriptor(Waveform::Saw, OscillatorVariant::Original));
  ProcessorState accurate = build(descriptor(Waveform::Saw, OscillatorVariant::Accurate));
  // The first argument is the destination. Its variant has to match the source, because the
  // variants keep their phase in different parts of the state; a mismatch raises an error.
  EXPECT_THAT([&] { copy_processor_state(original, accurate); },
              veltrane::test::ThrowsInternalError(
                  "internal error: entered unreachable code: checkpoint oscillator numerics"));
  ProcessorState running = build(descriptor(Waveform::Saw, OscillatorVariant::Accurate));
  const std::array<float, 4> inputs{333.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 100; ++i) dispatch(running, inputs);
  {
    // The scope encloses the copy alone, leaving the test's own checks outside the real-time
    // rules.
    veltrane::test::RealTimeScope real_time;
    copy_processor_state(accurate, running);
  }
  // The destination was still at its start phase before the copy. Equal output over ten further
  // samples shows that the copied state also continues like its source.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dispatch(accurate, inputs), dispatch(running, inputs));
}

TEST(OscillatorDispatch, StateStorageIsItsOwnRecord) {
  const ProcessorDescriptor d = descriptor(Waveform::Sine, OscillatorVariant::Original);
  StateShape shape;
  shape.descriptor = &d;
  const auto storage = processor_state_storage(shape);
  ASSERT_TRUE(storage.has_value());
  // A state small enough to be held inline asks for no separate storage; otherwise the request is
  // for the size of one OscillatorState. The expectation follows whichever applies to the type.
  const storage::StorageSize expected = processor_state_held_inline<OscillatorState>()
                                            ? storage::StorageSize{}
                                            : storage::StorageSize{sizeof(OscillatorState), 1};
  EXPECT_EQ(*storage, expected);
}

TEST(OscillatorDispatch, StepsResetsAndNoteStartsAllocateNothing) {
  std::vector<ProcessorState> states;
  for (const OscillatorVariant variant : kOscillatorDispatchVariants) {
    states.push_back(build(descriptor(Waveform::Triangle, variant)));
  }
  std::array<float, 7> values = kOscillatorDispatchControls;
  // With restart on note left at 0, the note start would not set the phase, and the restarting
  // path would go untested.
  values[kOscillatorRestartOnNote] = 1.0f;
  NodeEventContext context;
  context.values = values;
  const std::array<float, 4> inputs{440.0f, 0.0f, 0.0f, 0.0f};
  // Opened only after the states and the vector are built, since those may allocate. From here to
  // the end of the test, the steps, resets and note starts must not.
  veltrane::test::RealTimeScope real_time;
  for (ProcessorState& state : states) {
    for (int i = 0; i < 64; ++i) dispatch(state, inputs);
    reset_processor_state(state, context);
    start_note_processor_state(state, context);
  }
}

}  // namespace
}  // namespace veltrane::synth
