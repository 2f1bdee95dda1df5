// The oscillator and the coloured noise kinds in node records of a compiled
// program: built from their storage rows, stepped through the record's
// dispatch, reset and restarted on notes with the record's own control
// recurrence (targets, not smoothed values).
#include <gtest/gtest.h>

#include <array>

#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/noise/colored_noise.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/nodes/runtime/runtime_test_programs.hpp"

namespace veltrane::synth {
namespace {

// Output 0, a saw oscillator 1 starting at phase 0.25, a coloured noise 2
// with eight sections and a physical noise 3 with four.
Patch sources_patch() {
  Patch patch = test::minimal_patch();
  NodeSpec oscillator = test::node_of(1, NodeKindTag::Oscillator);
  std::get<NodeKind::Oscillator>(oscillator.kind.payload).waveform = Waveform::Saw;
  patch.nodes.push_back(test::with_value(oscillator, ParameterKind::Phase, 0.25f));
  NodeSpec colored = test::node_of(2, NodeKindTag::ColoredNoise);
  std::get<NodeKind::ColoredNoise>(colored.kind.payload).sections = 8;
  patch.nodes.push_back(colored);
  NodeSpec physical = test::node_of(3, NodeKindTag::PhysicalNoise);
  std::get<NodeKind::PhysicalNoise>(physical.kind.payload).sections = 4;
  patch.nodes.push_back(physical);
  patch.cables = {test::cable(1, 0, 0, 0), test::cable(2, 0, 0, 0), test::cable(3, 0, 0, 0)};
  return patch;
}

// Inputs: a 440 Hz oscillator; coloured noise with amplitude 1.
constexpr std::array<float, 4> kOscillatorInputs{440.0f, 0.0f, 0.0f, 0.0f};
constexpr std::array<float, kColoredNoiseInputs> kNoiseInputs{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

void step(NodeRuntimeRecord& record, std::span<const float> inputs, int samples) {
  std::array<float, kColoredNoiseOutputs> outputs{};
  const VoiceFrameInputs frame;
  const std::size_t count = inputs.size() == kColoredNoiseInputs ? kColoredNoiseOutputs : 1;
  for (int i = 0; i < samples; ++i) {
    dispatch_node_processor_f32(record, inputs, false, frame, 0, 48000.0f,
                                std::span<float>(outputs.data(), count));
  }
}

TEST(SourceNodeRecords, BuildStepResetAndRestart) {
  test::TestProgram t(sources_patch());
  test::TestVoice voice = t.voice(7);
  ASSERT_EQ(voice.nodes.size(), 4u);
  ASSERT_TRUE(voice.nodes[1] && voice.nodes[2] && voice.nodes[3]);
  NodeRuntimeRecord& oscillator_record = *voice.nodes[1];
  NodeRuntimeRecord& colored_record = *voice.nodes[2];
  NodeRuntimeRecord& physical_record = *voice.nodes[3];
  const auto& oscillator =
      ProcessorStateAccess::get<ProcessorKind::Oscillator>(oscillator_record.state);
  const auto& colored =
      ProcessorStateAccess::get<ProcessorKind::ColoredNoise>(colored_record.state);
  const auto& physical =
      ProcessorStateAccess::get<ProcessorKind::ColoredNoise>(physical_record.state);
  EXPECT_EQ(oscillator.single.phase, 0.25f);
  EXPECT_EQ(oscillator.single.waveform, Waveform::Saw);
  ASSERT_TRUE(std::holds_alternative<TiltShelfLaw>(colored.law));
  ASSERT_TRUE(std::holds_alternative<PhysicalSpectrumLaw>(physical.law));
  EXPECT_EQ(std::get<TiltShelfLaw>(colored.law).count, 8u);
  EXPECT_EQ(std::get<PhysicalSpectrumLaw>(physical.law).count, 4u);
  // The voice seeds node i with 7 + 2i.
  EXPECT_EQ(colored.generator.s, xoshiro256_seeded(std::uint64_t{11} << 32).s);
  const Xoshiro256 colored_start = colored.generator;

  veltrane::test::RealTimeScope real_time;
  step(oscillator_record, kOscillatorInputs, 100);
  step(colored_record, kNoiseInputs, 100);
  EXPECT_NE(oscillator.single.phase, 0.25f);
  EXPECT_NE(colored.generator.s, colored_start.s);

  // A note start leaves both alone while their restart controls are 0.
  const float running = oscillator.single.phase;
  start_note_node_record(oscillator_record, {});
  start_note_node_record(colored_record, {});
  EXPECT_EQ(oscillator.single.phase, running);
  EXPECT_NE(colored.generator.s, colored_start.s);

  reset_node_record(oscillator_record, {});
  reset_node_record(colored_record, {});
  EXPECT_EQ(oscillator.single.phase, 0.25f);
  EXPECT_EQ(colored.generator.s, colored_start.s);

  // The restart reads the controls' targets, before any smoothing moved them.
  step(oscillator_record, kOscillatorInputs, 10);
  control_recurrence_set_target(oscillator_record.controls, kOscillatorRestartOnNote,
                                ParameterValue::binary32(1.0f));
  control_recurrence_set_target(oscillator_record.controls, kOscillatorStartPhase,
                                ParameterValue::binary32(0.5f));
  start_note_node_record(oscillator_record, {});
  EXPECT_EQ(oscillator.single.phase, 0.5f);
  control_recurrence_set_target(colored_record.controls, kNoiseRetrigger,
                                ParameterValue::binary32(1.0f));
  control_recurrence_set_target(colored_record.controls, kNoiseRandomSeed,
                                ParameterValue::binary32(3.0f));
  start_note_node_record(colored_record, {});
  EXPECT_EQ(colored.generator.s, xoshiro256_seeded((std::uint64_t{11} << 32) | 3u).s);
}

}  // namespace
}  // namespace veltrane::synth
