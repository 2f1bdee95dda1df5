/*
 * Drives processor states through dispatch_processor_f32 and checks what surrounds a kernel:
 * outputs made finite and limited, unwritten slots cleared, and refusals or short spans reported
 * as internal errors with a fixed text. A test makes a state of one kind through
 * ProcessorStateAccess, bundles its spans with args_for and dispatches; the state keeps generator,
 * held value or trigger between calls. The noise, sample-and-hold and unit delay functions are
 * also called directly, which separates their own arithmetic from what the dispatch adds. The LFO
 * rate limits and the voice clock are checked as plain functions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/synth/nodes/runtime/dispatch/core_kernels.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/dispatch/voice_frame.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

ProcessorState white_noise_state(std::uint32_t seed) {
  return ProcessorStateAccess::make<ProcessorKind::WhiteNoise>(white_noise_new(seed), 0);
}

// The result keeps the address of the frame, so the frame must outlive the dispatch. The tests
// hold it in a local and pass the arguments straight into the call.
KernelArgs args_for(std::span<const float> inputs, std::span<const float> controls,
                    std::span<float> outputs, const VoiceFrameInputs& frame) {
  KernelArgs args;
  args.inputs = inputs;
  args.controls = controls;
  args.outputs = outputs;
  args.frame = &frame;
  return args;
}

// Infinities become 0, not the limit of the same sign; only finite values are clamped. The limits
// of plus and minus 1e6 are themselves allowed.
TEST(NodeOutputSanitation, MapsNonFiniteToZeroAndClampsTheRest) {
  struct Case {
    float in;
    float out;
  };
  const Case cases[] = {{kNaN, 0.0f},       {kInf, 0.0f},     {-kInf, 0.0f},    {3.0e6f, 1.0e6f},
                        {-2.0e6f, -1.0e6f}, {1.0e6f, 1.0e6f}, {-0.25f, -0.25f}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_node_output(c.in), c.out) << c.in;
  }
}

// A sample-and-hold node (its output is its held input) carries a kernel
// output through the dispatch's sanitation.
TEST(NodeDispatch, SanitisesWhatTheKernelWrote) {
  const VoiceFrameInputs frame;
  for (float value : {kNaN, kInf, 3.0e6f, -2.0e6f}) {
    ProcessorState state =
        ProcessorStateAccess::make<ProcessorKind::SampleHold>(SampleHoldState{}, 0);
    // A trigger of 1 on a fresh state is a rising crossing, so this single step takes the value in
    // and puts it out.
    const std::array<float, 2> inputs{value, 1.0f};
    std::array<float, 1> outputs{};
    dispatch_processor_f32(state, args_for(inputs, {}, outputs, frame));
    EXPECT_EQ(outputs[0], sanitize_node_output(value));
    EXPECT_TRUE(std::isfinite(outputs[0]));
  }
}

// The top 24 bits of the state scale to the range from -1 up to but not including 1, which is why
// the lower bound is tested as inclusive and the upper as exclusive. A state of zero would stay
// zero under shifts and xors and freeze the output at -1, hence the check after each step.
TEST(WhiteNoise, FirstSampleFromStateOneAndTheStateNeverZero) {
  WhiteNoiseState state = white_noise_new(1);
  // x = 1 -> 8193 -> 8193 -> 270369; (270369 >> 8) 2^-23 - 1.
  const double expected = 1056.0 / 8388608.0 - 1.0;
  ASSERT_NEAR(expected, -0.99987411, 1e-8);
  EXPECT_EQ(white_noise_step(state, 1.0f), static_cast<float>(expected));
  EXPECT_EQ(state.generator, 270369u);
  for (int i = 0; i < 100000; ++i) {
    const float sample = white_noise_step(state, 0.5f);
    ASSERT_NE(state.generator, 0u);
    ASSERT_GE(sample, -0.5f);
    ASSERT_LT(sample, 0.5f);
  }
  // Reset goes back to the seed given at construction, not to a fixed value or the current state.
  white_noise_reset(state);
  EXPECT_EQ(state.generator, 1u);
}

TEST(WhiteNoise, ThroughTheDispatchScalesByTheLevelControl) {
  const VoiceFrameInputs frame;
  ProcessorState state = white_noise_state(1);
  const std::array<float, 1> controls{0.5f};
  // The 7s make an untouched slot visible: slot 0 must hold the sample and slot 1 must be cleared,
  // so neither may still read 7.
  std::array<float, 2> outputs{7.0f, 7.0f};
  dispatch_processor_f32(state, args_for({}, controls, outputs, frame));
  EXPECT_FLOAT_EQ(outputs[0], static_cast<float>((1056.0 / 8388608.0 - 1.0) * 0.5));
  // Slots the kernel does not write are cleared.
  EXPECT_EQ(outputs[1], 0.0f);
}

TEST(SampleHold, SamplesOnRisingCrossingsOfOneHalfOnly) {
  SampleHoldState state;
  const float triggers[] = {0.0f, 0.5f, 0.7f, 0.2f, 0.6f, 0.6f, 0.49f, 0.5f};
  const float held[] = {0.0f, 2.0f, 2.0f, 2.0f, 5.0f, 5.0f, 5.0f, 8.0f};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(sample_hold_step(state, static_cast<float>(i + 1), triggers[i]), held[i]) << i;
  }
}

// Sanitation happens when the value is stored, so a reader sees a finite value: NaN is kept as 0
// and -5e6 as -1e6.
TEST(UnitDelay, StoresTheSanitisedInputAndHandsItBack) {
  ProcessorState state = ProcessorStateAccess::make<ProcessorKind::UnitDelay>({}, 0);
  EXPECT_EQ(unit_delay_held_value(state), 0.0f);
  unit_delay_store(state, 0.25f);
  EXPECT_EQ(unit_delay_held_value(state), 0.25f);
  unit_delay_store(state, kNaN);
  EXPECT_EQ(unit_delay_held_value(state), 0.0f);
  unit_delay_store(state, -5.0e6f);
  EXPECT_EQ(unit_delay_held_value(state), -1.0e6f);
  // The dispatch itself only clears its outputs.
  const VoiceFrameInputs frame;
  // The dispatch must not touch the held value, which is read and stored through its own two
  // functions. The last line confirms that it survives.
  std::array<float, 1> outputs{3.0f};
  dispatch_processor_f32(state, args_for({}, {}, outputs, frame));
  EXPECT_EQ(outputs[0], 0.0f);
  EXPECT_EQ(unit_delay_held_value(state), -1.0e6f);
}

// NaN gives the default of 1 Hz, while numbers are held to 0..40 Hz.
TEST(LfoPrelude, RateFallsBackAndIsHeld) {
  EXPECT_EQ(lfo_prelude_rate(kNaN), 1.0f);
  EXPECT_EQ(lfo_prelude_rate(50.0f), 40.0f);
  EXPECT_EQ(lfo_prelude_rate(-3.0f), 0.0f);
  EXPECT_EQ(lfo_prelude_rate(2.5f), 2.5f);
}

// One refused dispatch: a kind, its law, the number of zero-valued controls handed over and the
// exact text expected. In the last two rows of the table it is the control count, 7 or 33, that
// brings the refusal.
struct RefusalCase {
  ProcessorKind kind;
  std::uint8_t law;
  std::size_t controls;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusalCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << processor_kind_name(c.kind); }

class NodeDispatchRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(NodeDispatchRefusal, StopsWithItsText) {
  const RefusalCase& c = GetParam();
  ProcessorState state = ProcessorStateAccess::placeholder(c.kind, c.law);
  const VoiceFrameInputs frame;
  const std::vector<float> controls(c.controls, 0.0f);
  // Four input and four output slots leave room for the kernel's arguments, so the expected text
  // is the refusal and not a bounds failure.
  const std::array<float, 4> inputs{};
  std::array<float, 4> outputs{};
  EXPECT_THAT([&] { dispatch_processor_f32(state, args_for(inputs, controls, outputs, frame)); },
              ThrowsInternalError(c.text));
}

// The test name suffix is the kind's name and suffixes must be unique, so a second row with a kind
// already listed needs a different naming scheme.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NodeDispatchRefusal,
    ::testing::Values(
        RefusalCase{ProcessorKind::NativeFmOperator, 0, 8, std::string(kNativeFmRefusedText)},
        RefusalCase{ProcessorKind::PreciseLadderFilter, 0, 8,
                    std::string(kNativeFilterRefusedText)},
        RefusalCase{ProcessorKind::PreciseStateVariableFilter, 0, 8,
                    std::string(kNativeFilterRefusedText)},
        RefusalCase{ProcessorKind::WideValue, 0, 8, std::string(kWideValueRefusedText)},
        RefusalCase{ProcessorKind::NativeFunctionGenerator, 0, 8,
                    std::string(kNativeFunctionRefusedText)},
        RefusalCase{ProcessorKind::Wavetable, 2, 8, std::string(kMoment20RefusedText)},
        RefusalCase{ProcessorKind::StateVariableFilter, 0, 7,
                    std::string(kControlStorageCatalogText)},
        RefusalCase{ProcessorKind::FilterBank, 0, 33, std::string(kControlStorageCatalogText)}),
    [](const auto& info) { return std::string(processor_kind_name(info.param.kind)); });

TEST(NodeDispatch, TooFewSlotsAreBoundsFailures) {
  const VoiceFrameInputs frame;
  const std::array<float, 1> level{1.0f};
  ProcessorState noise = white_noise_state(1);
  // Noise runs without inputs, so the empty span that fails here is the output.
  EXPECT_THAT([&] { dispatch_processor_f32(noise, args_for({}, level, {}, frame)); },
              ThrowsInternalError("index out of bounds: the len is 0 but the index is 0"));
  EXPECT_THAT([&] { dispatch_processor_f32(noise, args_for({}, {}, {}, frame)); },
              ThrowsInternalError("index out of bounds: the len is 0 but the index is 0"));
  ProcessorState hold = ProcessorStateAccess::make<ProcessorKind::SampleHold>({}, 0);
  const std::array<float, 1> one_input{1.0f};
  std::array<float, 1> outputs{};
  // The trigger is input 1, and a single input leaves that index out of range.
  EXPECT_THAT([&] { dispatch_processor_f32(hold, args_for(one_input, {}, outputs, frame)); },
              ThrowsInternalError("index out of bounds: the len is 1 but the index is 1"));
  // This kernel writes two values. Inputs and controls are empty, so the length of 1 in the text
  // can only be that of the output span.
  ProcessorState sequencer = ProcessorStateAccess::placeholder(ProcessorKind::StepSequencer);
  EXPECT_THAT([&] { dispatch_processor_f32(sequencer, args_for({}, {}, outputs, frame)); },
              ThrowsInternalError("index out of bounds: the len is 1 but the index is 1"));
}

TEST(NodeDispatch, AllocatesNothing) {
  ProcessorState noise = white_noise_state(7);
  ProcessorState hold = ProcessorStateAccess::make<ProcessorKind::SampleHold>({}, 0);
  const VoiceFrameInputs frame;
  const std::array<float, 1> level{1.0f};
  const std::array<float, 2> inputs{0.3f, 0.9f};
  std::array<float, 1> outputs{};
  // States, spans and frame are built before the scope opens; only the dispatch calls run inside
  // it. The trigger stays at 0.9, so the hold takes a value on the first pass and merely repeats
  // it afterwards.
  veltrane::test::RealTimeScope real_time;
  for (int i = 0; i < 64; ++i) {
    dispatch_processor_f32(noise, args_for({}, level, outputs, frame));
    dispatch_processor_f32(hold, args_for(inputs, {}, outputs, frame));
  }
}

TEST(ProcessorKinds, ThisBuildsOwnKernelsExistAndTheFormsFollowTheTable) {
  EXPECT_TRUE(processor_kind_exists(ProcessorKind::WhiteNoise));
  EXPECT_TRUE(processor_kind_exists(ProcessorKind::SampleHold));
  EXPECT_TRUE(processor_kind_exists(ProcessorKind::UnitDelay));
  EXPECT_EQ(kernel_output_form(ProcessorKind::StepSequencer), KernelOutputForm::TwoValues);
  EXPECT_EQ(kernel_output_form(ProcessorKind::UnitDelay), KernelOutputForm::Nothing);
  // These kinds are refused whatever their law or control count, so the refusal is a property of
  // the kind and shows in its output form.
  for (auto kind : {ProcessorKind::NativeFmOperator, ProcessorKind::PreciseLadderFilter,
                    ProcessorKind::PreciseStateVariableFilter, ProcessorKind::WideValue,
                    ProcessorKind::NativeFunctionGenerator}) {
    EXPECT_EQ(kernel_output_form(kind), KernelOutputForm::Refused) << processor_kind_name(kind);
  }
  EXPECT_EQ(processor_kind_name(ProcessorKind::Unison), "Unison");
}

// The second argument acts as a power of two. NaN falls back to 48000, doubled to 96000; 1e6 is
// held to 384000, times 4 is 1536000; 100 is raised to 8000. Rounding comes into it as well:
// 44100.4 gives 44100.
TEST(VoiceClock, RateIsTheRoundedOutputRateTimesTheOversampling) {
  EXPECT_EQ(make_voice_clock(44100.4f, 0).rate, 44100.0);
  EXPECT_EQ(make_voice_clock(kNaN, 1).rate, 96000.0);
  EXPECT_EQ(make_voice_clock(1.0e6f, 2).rate, 1536000.0);
  EXPECT_EQ(make_voice_clock(100.0f, 0).rate, 8000.0);
  VoiceClock clock = make_voice_clock(48000.0f, 0);
  EXPECT_EQ(clock.tempo_bpm, 120.0);
  EXPECT_TRUE(clock.running);
  // 48000 frames at 48000 Hz are one second, and 120 beats a minute make that 2 beats.
  clock.frames = 48000;
  EXPECT_DOUBLE_EQ(voice_clock_beats(clock), 2.0);
}

}  // namespace
}  // namespace veltrane::synth
