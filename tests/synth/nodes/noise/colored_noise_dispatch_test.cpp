// The coloured noise kinds through the node runtime's tables: construction
// from the descriptor and seed, the binary32 dispatch, checkpoint copy, reset
// and note start.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/synth/nodes/noise/colored_noise.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using Controls = std::array<float, kColoredNoiseControls>;
// Level 0.5 and offset 0.125 make the audio output differ from the raw one, so a mix-up of the
// outputs would show. Retrigger is off; tests that need it change a copy.
constexpr Controls kControls{0.5f, -3.0103f, 20.0f, 20000.0f, 1000.0f, 0.0f, 0.0f, 0.125f};
constexpr std::array<float, kColoredNoiseInputs> kInputs{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

ProcessorDescriptor descriptor(std::uint8_t sections, bool physical) {
  ProcessorDescriptor d;
  d.kind = ProcessorKind::ColoredNoise;
  d.count = sections;
  d.law = physical ? 1 : 0;
  return d;
}

// The context refers to the descriptor by pointer, so the descriptor must live through the call. A
// temporary passed by a test does, since it lasts until the end of the full expression.
ProcessorState build(const ProcessorDescriptor& d, std::uint32_t seed,
                     std::span<const float> controls = kControls) {
  StateBuildContext context;
  context.descriptor = &d;
  context.rate = 48000.0;
  context.controls = controls;
  context.authored_binary32 = controls;
  context.seed = seed;
  return build_processor_state(context);
}

const ColoredNoiseState& noise(const ProcessorState& state) {
  return ProcessorStateAccess::get<ProcessorKind::ColoredNoise>(state);
}

// The step reads kControls whatever the caller has changed elsewhere. Settings edited in an event
// context therefore reach resets and note starts, but not the samples made here.
std::array<float, 3> dispatch(ProcessorState& state, std::span<const float> inputs = kInputs) {
  std::array<float, 3> outputs{};
  const VoiceFrameInputs frame;
  KernelArgs args;
  args.inputs = inputs;
  args.controls = kControls;
  args.outputs = outputs;
  args.frame = &frame;
  dispatch_processor_f32(state, args);
  return outputs;
}

TEST(ColoredNoiseDispatch, BuildsTheLawOfItsDescriptor) {
  EXPECT_TRUE(processor_kind_exists(ProcessorKind::ColoredNoise));
  const ProcessorState tilt = build(descriptor(0, false), 7);
  const ProcessorState physical = build(descriptor(40, true), 7);
  ASSERT_TRUE(std::holds_alternative<TiltShelfLaw>(noise(tilt).law));
  ASSERT_TRUE(std::holds_alternative<PhysicalSpectrumLaw>(noise(physical).law));
  // The section count is brought into 1 to 32: the 0 requested above becomes 1 and the 40 becomes
  // 32.
  EXPECT_EQ(std::get<TiltShelfLaw>(noise(tilt).law).count, 1u);
  EXPECT_EQ(std::get<PhysicalSpectrumLaw>(noise(physical).law).count, 32u);
  // Seed 7 with "Note-start seed" 0 seeds from 7 x 2^32.
  EXPECT_EQ(noise(tilt).generator.s, xoshiro256_seeded(7ull << 32).s);
}

TEST(ColoredNoiseDispatch, WritesItsThreeOutputs) {
  for (const bool physical : {false, true}) {
    ProcessorState state = build(descriptor(8, physical), 9);
    // A second state with the same rate, sections and seed is stepped directly. Exact equality
    // over 300 samples shows that the tables add nothing to the result.
    ColoredNoiseState direct = colored_noise_construct(
        48000.0, 8, 9, kControls,
        physical ? NoiseSpectrumKind::Physical : NoiseSpectrumKind::TiltShelf);
    for (int i = 0; i < 300; ++i) {
      std::array<float, 3> expected{};
      colored_noise_step(direct, kInputs, kControls, expected);
      ASSERT_EQ(dispatch(state), expected) << physical << " sample " << i;
    }
  }
}

TEST(ColoredNoiseDispatch, ResetNoteStartAndCopy) {
  ProcessorState state = build(descriptor(4, true), 3);
  const std::array<float, 3> first = dispatch(state);
  for (int i = 0; i < 50; ++i) dispatch(state);
  Controls values = kControls;
  NodeEventContext context;
  context.values = values;
  start_note_processor_state(state, context);  // retrigger off
  // With retrigger off the note start must not rewind the generator, so the output after 51
  // samples is not the first one again.
  EXPECT_NE(dispatch(state), first);
  reset_processor_state(state, context);
  EXPECT_EQ(dispatch(state), first);
  for (int i = 0; i < 50; ++i) dispatch(state);
  // The event context views this array, so the change is seen by the next note start without
  // setting the context again.
  values[kNoiseRetrigger] = 1.0f;
  start_note_processor_state(state, context);
  EXPECT_EQ(dispatch(state), first);

  ProcessorState tilt = build(descriptor(4, false), 3);
  EXPECT_THAT([&] { copy_processor_state(tilt, state); },
              veltrane::test::ThrowsInternalError(
                  "internal error: entered unreachable code: checkpoint construction law"));
  // The target is freshly built and the source has already run, so equal outputs afterwards mean
  // that the whole running state was taken over. The braces keep the allocation check to the copy
  // itself.
  ProcessorState copy = build(descriptor(4, true), 3);
  {
    veltrane::test::RealTimeScope real_time;
    copy_processor_state(copy, state);
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(dispatch(copy), dispatch(state));
}

TEST(ColoredNoiseDispatch, StepsResetsAndNoteStartsAllocateNothing) {
  std::vector<ProcessorState> states;
  // Both states are built before the real-time scope begins, as construction and the vector may
  // allocate.
  for (const bool physical : {false, true}) states.push_back(build(descriptor(32, physical), 5));
  Controls values = kControls;
  values[kNoiseRetrigger] = 1.0f;
  NodeEventContext context;
  context.values = values;
  veltrane::test::RealTimeScope real_time;
  for (ProcessorState& state : states) {
    for (int i = 0; i < 64; ++i) {
      // The second input climbs from 0 to 0.02 x 63 = 1.26, so the step has to follow a changing
      // setting while it is being watched for allocations.
      const std::array<float, kColoredNoiseInputs> moving{0.0f, 0.02f * i, 0.0f, 0.0f, 0.0f, 1.0f};
      dispatch(state, moving);
    }
    reset_processor_state(state, context);
    start_note_processor_state(state, context);
  }
}

}  // namespace
}  // namespace veltrane::synth
