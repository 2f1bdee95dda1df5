// Short offline renders of programs playing the LFO (both phase laws), the
// step sequencer (internal and external clock), the musical clock (with and
// without its quadrature outputs read), the control sequencer and the trigger
// delay (each coupling), and of the presets built on them: the float
// output's SHA-256 is recorded from this build, so any change that moves a
// bit of these kernels shows here. Rendering allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"
#include "tests/synth/engine/render/render_digest.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

using RhythmRender = test::RenderedDigest;

// Longer notes than the other golden renders, so clocks and sequencers
// get through several steps.
RhythmRender render_rhythm(const Patch& patch) {
  return test::render_digest(
      patch, PlaybackSequence{{{0, 14000, 0.0f, 0.8f, 45}, {9000, 9000, 0.0f, 0.6f, 57}}, 48000},
      90);
}

// An oscillator (node 1) through a vca (node 3) into the output; node 2
// drives the vca's control.
Patch gated_tone(NodeSpec control, std::uint8_t control_port) {
  Patch patch = test::minimal_patch(35);
  patch.nodes.push_back(test::node_of(1, NodeKindTag::Oscillator));
  patch.nodes.push_back(std::move(control));
  patch.nodes.push_back(test::node_of(3, NodeKindTag::Vca));
  patch.cables = {test::cable(1, 0, 3, 0), test::cable(2, control_port, 3, 1),
                  test::cable(3, 0, 0, 0)};
  return patch;
}

Patch lfo_tone(LfoShape shape, RecurrenceLaw law) {
  NodeSpec lfo = test::with_value(test::node_of(2, NodeKindTag::Lfo), ParameterKind::Rate, 7.0f);
  lfo.kind = NodeKind{NodeKind::Lfo{shape}};
  lfo.lfo_phase_law = law;
  Patch patch = gated_tone(std::move(lfo), 0);
  // The LFO bends the pitch too.
  patch.cables.push_back(test::cable(2, 0, 1, 1, 2.0f));
  return patch;
}

Patch step_tone(bool external) {
  NodeSpec steps =
      test::with_value(test::node_of(2, NodeKindTag::StepSequencer), ParameterKind::Rate, 9.0f);
  const ParameterKind pitches[] = {ParameterKind::Step01, ParameterKind::Step02,
                                   ParameterKind::Step03, ParameterKind::Step04};
  const float values[] = {0.0f, 7.0f, -5.0f, 12.0f};
  for (int i = 0; i < 4; ++i) steps = test::with_value(steps, pitches[i], values[i]);
  steps = test::with_value(steps, ParameterKind::Length, 4.0f);
  Patch patch = gated_tone(std::move(steps), 1);
  patch.cables.push_back(test::cable(2, 0, 1, 1));
  if (external) {
    patch.nodes.push_back(
        test::with_value(test::node_of(4, NodeKindTag::Lfo), ParameterKind::Rate, 13.0f));
    patch.cables.push_back(test::cable(4, 0, 2, 0));
  }
  return patch;
}

Patch clock_tone(bool quadrature) {
  NodeSpec clock =
      test::with_value(test::node_of(2, NodeKindTag::MusicalClock), ParameterKind::Ratio, 4.0f);
  Patch patch = gated_tone(std::move(clock), quadrature ? 2 : 1);
  patch.cables.push_back(test::cable(2, 0, 1, 1, 12.0f));
  return patch;
}

Patch sequence_tone() {
  NodeSpec sequencer = test::node_of(2, NodeKindTag::ControlSequencer);
  sequencer.kind = NodeKind{NodeKind::ControlSequencer{4}};
  sequencer = test::with_value(sequencer, ParameterKind::Rate, 11.0f);
  Patch patch = gated_tone(std::move(sequencer), 4);
  patch.cables.push_back(test::cable(2, 3, 1, 1, 3.0f));
  return patch;
}

// Three lanes' gates summed by a mixer (node 5) into the vca's control.
Patch delay_tone(float coupling) {
  NodeSpec delay = test::node_of(2, NodeKindTag::TriggerDelay);
  delay.kind = NodeKind{NodeKind::TriggerDelay{3}};
  delay = test::with_value(delay, ParameterKind::Coupling, coupling);
  const float delays[] = {0.0f, 30.0f, 55.0f};
  for (std::uint8_t lane = 0; lane < 3; ++lane) {
    parameter_values_set(delay.parameters, ParameterId::member(ParameterKind::TriggerDelayMs, lane),
                         ParameterValue::binary32(delays[lane]));
    parameter_values_set(delay.parameters, ParameterId::member(ParameterKind::TriggerWidthMs, lane),
                         ParameterValue::binary32(20.0f + 10.0f * lane));
  }
  Patch patch = gated_tone(std::move(delay), 2);
  patch.nodes.push_back(test::node_of(5, NodeKindTag::Mixer));
  patch.cables[1] = test::cable(5, 0, 3, 1);
  patch.cables.push_back(test::cable(2, 2, 5, 0));
  patch.cables.push_back(test::cable(2, 5, 5, 1));
  patch.cables.push_back(test::cable(2, 8, 5, 2));
  // The note's LFO re-triggers lane 2 in the independent coupling.
  patch.nodes.push_back(
      test::with_value(test::node_of(6, NodeKindTag::Lfo), ParameterKind::Rate, 9.0f));
  patch.cables.push_back(test::cable(6, 0, 2, 5));
  return patch;
}

TEST(RhythmGoldenRender, ProgramsRenderTheirRecordedBytes) {
  struct Case {
    const char* what;
    std::function<Patch()> patch;
    const char* digest;
  };
  const Case cases[] = {
      {"lfo legacy sine", [] { return lfo_tone(LfoShape::Sine, RecurrenceLaw::LegacyF32); },
       "687a9f04b664dd17261658e531e8e885db97e3320e3915a5d05ce04c9b1d25f2"},
      {"lfo accurate triangle",
       [] { return lfo_tone(LfoShape::Triangle, RecurrenceLaw::Accurate); },
       "dc04cc75b6ebed54d441f6bf08e294072c4011c27843ce1ef80253571a668639"},
      {"step sequencer internal clock", [] { return step_tone(false); },
       "13259a9758d578d7fc1ff8e9666be79cd264397e923ac3bdc69f27303b596d2c"},
      {"step sequencer external clock", [] { return step_tone(true); },
       "483654562b25eef136bffd39bc3a7eecb28ec5c63b6a67490495b2d5a4d96cf4"},
      {"musical clock pulse", [] { return clock_tone(false); },
       "9e64f056e594b887646b07ccfe2f3c92c09ee18acb939ea87bab51745d7ffc5b"},
      {"musical clock sine", [] { return clock_tone(true); },
       "a90f845eddf11f6383804a6c76733d2e4b63f2428207e272d1dafe870d2065dd"},
      {"control sequencer", sequence_tone,
       "7ba37a87a332a58f5b23c297036ddfea2f16ed2a1bf6a59774110730109c0d18"},
      {"trigger delay independent", [] { return delay_tone(0.0f); },
       "bb1667712a9ec0f467252fbf24faa74d36657d31cf8080a5aaa74259af64c9c5"},
      {"trigger delay parallel", [] { return delay_tone(1.0f); },
       "aa5a57e73fcfa41b63fd956d0a7e4abdd4625f6c22e0c02daf730414bf27f88e"},
      {"trigger delay series", [] { return delay_tone(2.0f); },
       "ada318fce785fb19cec275801a5b34a7a4813965edaee61f9ea8731fa71e46e4"},
      {"Clocked control bank", build_preset_clocked_control_bank,
       "ddc54cb8d4ff8e82dc9cc10943e8f50fdd2b85cb1d89f8b9c9636484019796e0"},
      {"Sequential pitch routing", build_preset_sequential_pitch_routing,
       "65c04cc1029135f4d74434a50492d8a8fc055a6bdfe5af724db078ac371cf264"},
      {"Project-synced eight-step sequence", build_preset_project_synced_eight_step_sequence,
       "1f32fb9d654dbb370782a51501bb7bb7bd5b6e7304d00df2eb39767f3cd11bbc"},
      {"Delayed pulse contours", build_preset_delayed_pulse_contours,
       "31bb41aff79c3154f97ab06b47627fda4a446549d8d3b1f61303eef7d3610d01"},
      {"Three-row control sequence", build_preset_three_row_control_sequence,
       "4c35f98951fb9a64cae04c2b536a7809f8195de302d5512147749b69e0dd53bc"},
  };
  for (const Case& c : cases) {
    const RhythmRender first = render_rhythm(c.patch());
    const RhythmRender second = render_rhythm(c.patch());
    EXPECT_EQ(first.digest, second.digest) << c.what;
    EXPECT_EQ(first.digest, c.digest) << c.what;
    EXPECT_GT(first.peak, 0.01f) << c.what;
    EXPECT_LT(first.peak, 4.0f) << c.what;
  }
}

}  // namespace
}  // namespace veltrane::synth
