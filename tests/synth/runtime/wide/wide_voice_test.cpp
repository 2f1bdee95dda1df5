/*
 * Checks voices whose node signals are carried as binary64, from the storage they allocate to the
 * samples they render. Small patches are compiled through a fixture, which hands out voices of one
 * program; a note is started, then frames are stepped singly or as a block. Results are compared
 * bit for bit where two paths must agree, with node outputs probed directly where the final
 * binary32 output would hide a difference. Calls that must not allocate or lock run inside a
 * real-time scope, so buffers and expected values are prepared outside it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/runtime/wide/wide_epoch.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

using test::VoiceFixture;

// Works on its own copy, so the caller's patch keeps its numerics. Nodes added to the result
// afterwards are not covered by the conversion made here.
Patch made_wide(Patch patch) {
  patch.schema_version = 46;
  test::make_fully_binary64(patch);
  return patch;
}

// A binary64 saw (native kernel, full precision) into the output.
Patch native_saw_patch() {
  Patch patch = made_wide(test::minimal_patch(46));
  NodeSpec saw = test::node_of(1, NodeKindTag::Oscillator);
  saw.kind.payload = NodeKind::Oscillator{Waveform::Saw};
  // The saw joins the patch after made_wide has run, so its binary64 numerics and laws are set by
  // hand.
  saw.oscillator_precision = NodeNumerics::Binary64;
  saw.oscillator_phase_law = RecurrenceLaw::Accurate;
  saw.oscillator_tuning_law = NumericPrecision::Binary64;
  patch.nodes.push_back(saw);
  patch.cables = {test::cable(1, 0, 0, 0)};
  return patch;
}

// Constant 10 through a cable scaled by `scale` into a unit delay, whose
// output goes to the output.
Patch delay_patch(float scale) {
  Patch patch = made_wide(test::minimal_patch(46));
  patch.nodes.push_back(
      test::with_value(test::node_of(1, NodeKindTag::Constant), ParameterKind::Value, 10.0f));
  patch.nodes.push_back(test::node_of(2, NodeKindTag::UnitDelay));
  // The scale sits on the cable into the delay, so the value to be stored is the product: a scale
  // of 1e6 offers the delay 1e7.
  patch.cables = {test::cable(1, 0, 2, 0, scale), test::cable(2, 0, 0, 0)};
  return patch;
}

std::vector<Patch> wide_patches() {
  return {made_wide(test::constant_patch(0.5f)), made_wide(test::counter_patch(0.25f)),
          made_wide(test::mono_performance_patch()), made_wide(test::modulated_noise_patch()),
          native_saw_patch()};
}

// Frames of a voice's output, as bit patterns; with `real_time` the voice
// renders inside a real-time scope.
std::vector<std::uint32_t> render_bits(ModularVoice& voice, std::size_t frames,
                                       bool real_time = false) {
  // Both buffers are allocated before the scope opens and the bit list is built after it closes,
  // leaving only the block render inside.
  std::vector<float> left(frames), right(frames);
  std::size_t produced = 0;
  if (real_time) {
    veltrane::test::RealTimeScope scope;
    produced = render_voice_block(voice, left, right);
  } else {
    produced = render_voice_block(voice, left, right);
  }
  std::vector<std::uint32_t> bits;
  // Left and right alternate, two entries per produced frame. A voice that ends early gives a
  // shorter list, so comparing two lists also compares their lengths.
  for (std::size_t i = 0; i < produced; ++i) {
    bits.push_back(std::bit_cast<std::uint32_t>(left[i]));
    bits.push_back(std::bit_cast<std::uint32_t>(right[i]));
  }
  return bits;
}

TEST(WideVoiceStorage, TheVoicePlanIsWhatTheBuildAllocates) {
  for (const Patch& patch : wide_patches()) {
    VoiceFixture f(patch);
    ASSERT_TRUE(f.plan.wide.has_value()) << patch.name;
    EXPECT_EQ(f.plan.wide, *wide_carrier_storage(*f.program)) << patch.name;
    // Counting starts after the fixture has compiled the program and made its plan, so the totals
    // belong to the voice alone.
    veltrane::test::AllocationCounter counter;
    std::size_t allocations = 0;
    {
      const ModularVoice voice = f.voice();
      ASSERT_NE(voice.wide, nullptr);
      allocations = counter.allocations();
      EXPECT_EQ(allocations, f.plan.total.allocations) << patch.name;
      EXPECT_EQ(counter.bytes_allocated(), f.plan.total.bytes) << patch.name;
    }
    // The voice has gone out of scope by now, so each counted allocation must have been matched by
    // a free.
    EXPECT_EQ(counter.frees(), allocations) << patch.name;
  }
}

TEST(WideVoiceStorage, OnlyProgramsWithBinary64SignalsHaveACarrier) {
  const SharedProgram plain = test::compile_voice_program(test::constant_patch(0.5f));
  EXPECT_EQ(wide_carrier_storage(*plain).error(), WideCarrierStorageError::NoWideDomain);
  // A missing wide domain is an error only for the carrier's own storage query; the whole voice
  // plan still succeeds, with its wide part empty.
  const VoiceStoragePlan plan = *plan_voice_storage(*plain, 48000.0f);
  EXPECT_FALSE(plan.wide.has_value());
}

// The voice's saw slot against the binary64 kernel stepped by hand on the
// same state, controls and inputs.
TEST(WideVoiceRender, ANativeSawEqualsTheDirectKernelLoop) {
  VoiceFixture f(native_saw_patch());
  ModularVoice voice = f.voice();
  start_voice_note(voice, 57, 0.0f, 1.0f);
  const std::size_t index = f.index_of(1);
  const NodeRuntimeRecord& record = voice.nodes[index];
  ASSERT_EQ(record.state.kind(), ProcessorKind::Oscillator);
  ASSERT_TRUE(record.controls.wide_values.has_value());
  // This is a copy, taken after the note starts and before the first frame. The hand loop
  // therefore begins where the voice does and advances without touching the voice's state.
  OscillatorState state = ProcessorStateAccess::get<ProcessorKind::Oscillator>(record.state);
  const std::vector<double> controls(record.controls.wide_values->begin(),
                                     record.controls.wide_values->end());
  const ExecutableNode& node = f.program->nodes()[index];
  WideFrameInputs frame;
  // Note 57 is 220 Hz, an octave below 440 Hz at note 69, and must agree with the note started
  // above.
  frame.frequency = 220.0;
  frame.gate = 1.0;
  std::vector<double> inputs(node.inputs.size());
  // No cable enters the saw and its frequency and gate stay constant, so one gathering serves all
  // the frames.
  gather_wide_inputs(node.inputs.span(), {}, frame, inputs, false);

  std::size_t beyond_binary32 = 0;
  for (int i = 0; i < 4800; ++i) {
    test::step_frame(voice);
    const double expected =
        sanitize_wide_node_output(oscillator_step_wide(state, inputs, std::span(controls)));
    const NodeOutputProbe probe = probe_node_output(voice, index, 0);
    ASSERT_TRUE(probe.from_wide);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(probe.value), std::bit_cast<std::uint64_t>(expected))
        << "frame " << i;
    // Counts samples that change when rounded to binary32. Without the check after the loop, a
    // signal already narrowed to float on both sides could still pass the equality test.
    if (static_cast<double>(static_cast<float>(expected)) != expected) ++beyond_binary32;
  }
  EXPECT_GT(beyond_binary32, 4000u);
}

TEST(WideVoiceRender, AUnitDelayStoresItsInputHeldWithinTheLimit) {
  struct Case {
    float scale;
    double stored;
  };
  // 10 x 1e6 = 1e7 is held at 1e6.
  const Case cases[] = {{1e6f, 1e6}, {-1e6f, -1e6}, {0.025f, 10.0 * double(0.025f)}};
  for (const Case& c : cases) {
    VoiceFixture f(delay_patch(c.scale));
    ModularVoice voice = f.voice();
    start_voice_note(voice, 60, 0.0f, 1.0f);
    test::step_frame(voice);
    // The first frame puts out the delay's initial zero; the input stored during that frame
    // appears on the second.
    EXPECT_EQ(probe_node_output(voice, f.index_of(2), 0).value, 0.0) << c.scale;
    test::step_frame(voice);
    EXPECT_EQ(probe_node_output(voice, f.index_of(2), 0).value, c.stored) << c.scale;
  }
}

TEST(WideVoiceLifecycle, AResetVoiceRendersAsAFreshOne) {
  for (const Patch& patch : wide_patches()) {
    VoiceFixture f(patch);
    ModularVoice used = f.voice();
    ModularVoice fresh = f.voice();
    // The first note differs in pitch, offset and level from the one compared later, so anything
    // the reset left behind could show in the bits.
    start_voice_note(used, 60, 12.0f, 0.5f);
    render_bits(used, 300);
    {
      veltrane::test::RealTimeScope real_time;
      reset_voice(used);
    }
    EXPECT_FALSE(used.is_sounding());
    start_voice_note(used, 64, 0.0f, 0.9f);
    start_voice_note(fresh, 64, 0.0f, 0.9f);
    const auto expected = render_bits(fresh, 512);
    EXPECT_EQ(render_bits(used, 512, true), expected) << patch.name;
  }
}

TEST(WideVoiceLifecycle, AVoiceCopiedMidNoteRendersBitForBitAlike) {
  for (const Patch& patch : wide_patches()) {
    VoiceFixture f(patch);
    ModularVoice a = f.voice(0);
    ModularVoice b = f.voice(1);
    start_voice_note(a, 60, 0.0f, 0.8f);
    render_bits(a, 100);
    // The target is given another note and a different number of frames, so it agrees with the
    // source only if the copy replaces its running state.
    start_voice_note(b, 72, 0.0f, 0.3f);
    render_bits(b, 37);
    {
      veltrane::test::RealTimeScope real_time;
      ASSERT_TRUE(copy_checkpoint_node_states(b, a)) << patch.name;
    }
    const auto expected = render_bits(a, 2048);
    // 2048 frames of two channels make 4096 entries, which rules out a match between two voices
    // that fell silent early.
    EXPECT_EQ(expected.size(), 4096u) << patch.name;
    EXPECT_EQ(render_bits(b, 2048, true), expected) << patch.name;
  }
}

TEST(WideVoiceLifecycle, CopiesAcrossProgramsAreRefusedAndChangeNothing) {
  VoiceFixture wide(made_wide(test::constant_patch(0.5f)));
  VoiceFixture narrow(test::constant_patch(0.5f));
  ModularVoice a = wide.voice();
  ModularVoice b = narrow.voice();
  start_voice_note(a, 60, 0.0f, 1.0f);
  render_bits(a, 10);
  // Taken after ten rendered frames, so the slots hold a running note's signals when the refused
  // copies are tried in both directions.
  const std::vector<double> slots(a.wide->slots.begin(), a.wide->slots.end());
  EXPECT_FALSE(copy_checkpoint_node_states(a, b));
  EXPECT_FALSE(copy_checkpoint_node_states(b, a));
  EXPECT_EQ(std::vector<double>(a.wide->slots.begin(), a.wide->slots.end()), slots);
  EXPECT_FALSE(b.is_sounding());
}

// In mono play the carrier's pitch delivery glides; the voice has no
// binary32 glide.
TEST(WideVoiceLifecycle, AMonoGlideMovesTheCarriersPitch) {
  VoiceFixture f(made_wide(test::mono_performance_patch()));
  ModularVoice voice = f.voice();
  EXPECT_EQ(voice.glide, nullptr);
  ASSERT_TRUE(voice.wide->pitch.glide.has_value());
  retune_voice_note(voice, VoiceNoteEvent{60, 0.0f, 1.0f, std::nullopt, 0});
  test::step_frame(voice);
  const double low = probe_node_output(voice, f.index_of(1), 0).value;
  EXPECT_NEAR(low, 261.6255653005986, 1e-9);
  // Note 72 is an octave up, at twice the low frequency. After 100 frames the pitch must have left
  // the low note yet still be more than 1 Hz short of the target, which a jump would fail.
  retune_voice_note(voice,
                    VoiceNoteEvent{72, 0.0f, 1.0f, std::nullopt, kNoteLegato | kNoteLegatoRetune});
  for (int i = 0; i < 100; ++i) test::step_frame(voice);
  const double gliding = probe_node_output(voice, f.index_of(1), 0).value;
  EXPECT_GT(gliding, low);
  EXPECT_LT(gliding, 2.0 * low - 1.0);

  // A glide switched off jumps the next note.
  MonoConfig off;
  off.glide.law = Glide::Off{};
  // The glide is switched off before the next note is sent. Note 48 must then be reached within
  // one frame, although the earlier glide was still under way.
  set_voice_glide(voice, off);
  retune_voice_note(voice, VoiceNoteEvent{48, 0.0f, 1.0f, std::nullopt, kNoteLegato});
  test::step_frame(voice);
  EXPECT_NEAR(probe_node_output(voice, f.index_of(1), 0).value, 130.8127826502993, 1e-9);
}

TEST(WideVoiceRender, EpochsStopWithoutTheirCarrier) {
  VoiceFixture f(made_wide(test::constant_patch(0.5f)));
  ModularVoice voice = f.voice();
  start_voice_note(voice, 60, 0.0f, 1.0f);
  EXPECT_THAT([&] { wide_epoch_with_transport(voice, nullptr); },
              veltrane::test::ThrowsInternalError(std::string(kWideTransportText)));
  // The carrier is dropped only after the transport check, so the two failures are provoked
  // separately and told apart by their texts.
  voice.wide.reset();
  EXPECT_THAT([&] { wide_epoch(voice, nullptr); },
              veltrane::test::ThrowsInternalError(std::string(kWideGraphText)));
}

}  // namespace
}  // namespace veltrane::synth
