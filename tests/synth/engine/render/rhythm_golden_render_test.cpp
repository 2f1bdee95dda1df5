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
  // The notes span frames 0 to 14000 and 9000 to 18000, so they overlap for 5000 frames. The 90
  // blocks cover 23040 frames, which leaves about 5000 after the last note and stops well before
  // the sequence's length of 48000.
  return test::render_digest(
      patch, PlaybackSequence{{{0, 14000, 0.0f, 0.8f, 45}, {9000, 9000, 0.0f, 0.6f, 57}}, 48000},
      90);
}

// An oscillator (node 1) through a vca (node 3) into the output; node 2
// drives the vca's control.
Patch gated_tone(NodeSpec control, std::uint8_t control_port) {
  // Node 0, which the last cable feeds, comes with the minimal patch. The control passed in must
  // carry id 2, since the cables refer to nodes by number.
  Patch patch = test::minimal_patch(35);
  patch.nodes.push_back(test::node_of(1, NodeKindTag::Oscillator));
  patch.nodes.push_back(std::move(control));
  patch.nodes.push_back(test::node_of(3, NodeKindTag::Vca));
  // The order matters to delay_tone, which replaces the cable at index 1 to route the control
  // through a mixer.
  patch.cables = {test::cable(1, 0, 3, 0), test::cable(2, control_port, 3, 1),
                  test::cable(3, 0, 0, 0)};
  return patch;
}

Patch lfo_tone(LfoShape shape, RecurrenceLaw law) {
  NodeSpec lfo = test::with_value(test::node_of(2, NodeKindTag::Lfo), ParameterKind::Rate, 7.0f);
  // The node is made from its tag first; this assignment then picks the shape under test, and the
  // next line picks the phase law.
  lfo.kind = NodeKind{NodeKind::Lfo{shape}};
  lfo.lfo_phase_law = law;
  Patch patch = gated_tone(std::move(lfo), 0);
  // The LFO bends the pitch too.
  patch.cables.push_back(test::cable(2, 0, 1, 1, 2.0f));
  return patch;
}

// Output 0 of the sequencer drives the oscillator's pitch and output 1 the vca, so a wrong step
// value and a wrong gate both change the digest.
Patch step_tone(bool external) {
  NodeSpec steps =
      test::with_value(test::node_of(2, NodeKindTag::StepSequencer), ParameterKind::Rate, 9.0f);
  const ParameterKind pitches[] = {ParameterKind::Step01, ParameterKind::Step02,
                                   ParameterKind::Step03, ParameterKind::Step04};
  const float values[] = {0.0f, 7.0f, -5.0f, 12.0f};
  for (int i = 0; i < 4; ++i) steps = test::with_value(steps, pitches[i], values[i]);
  // The length matches the four steps set above, so the pattern repeats 0, 7, -5, 12 without
  // reaching a step that was not set.
  steps = test::with_value(steps, ParameterKind::Length, 4.0f);
  Patch patch = gated_tone(std::move(steps), 1);
  patch.cables.push_back(test::cable(2, 0, 1, 1));
  // The clock is external simply because a cable feeds input 0. The sequencer's own rate stays set
  // to 9 in both cases, while the LFO runs at 13, so the two clocks can't give the same timing by
  // chance.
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
  // The flag only changes which output reaches the vca. Output 0 bends the pitch in both cases, so
  // the two programs differ in nothing but the output that is read.
  Patch patch = gated_tone(std::move(clock), quadrature ? 2 : 1);
  patch.cables.push_back(test::cable(2, 0, 1, 1, 12.0f));
  return patch;
}

// Output 4 drives the vca and output 3 the pitch, so the digest depends on two different outputs
// of the sequencer.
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
  // With widths of 20, 30 and 40 ms, lanes timed from one common trigger would be open at 0-20,
  // 30-60 and 55-95 ms. The last two would overlap by 5 ms, which the mixer has to sum.
  const float delays[] = {0.0f, 30.0f, 55.0f};
  for (std::uint8_t lane = 0; lane < 3; ++lane) {
    // Each lane has its own copy of the parameter, addressed by the kind together with the lane
    // number.
    parameter_values_set(delay.parameters, ParameterId::member(ParameterKind::TriggerDelayMs, lane),
                         ParameterValue::binary32(delays[lane]));
    parameter_values_set(delay.parameters, ParameterId::member(ParameterKind::TriggerWidthMs, lane),
                         ParameterValue::binary32(20.0f + 10.0f * lane));
  }
  Patch patch = gated_tone(std::move(delay), 2);
  patch.nodes.push_back(test::node_of(5, NodeKindTag::Mixer));
  // This replaces gated_tone's direct cable from the delay, so the vca listens to the mixer alone.
  // Without it, lane 0 would reach the vca a second time.
  patch.cables[1] = test::cable(5, 0, 3, 1);
  // The gate outputs are three apart: lane 0 is on 2, lane 1 on 5 and lane 2 on 8.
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
    // A function rather than a finished patch, so that local lambdas and preset builders fit the
    // same table and a patch is built only when its case runs.
    std::function<Patch()> patch;
    const char* digest;
  };
  const Case cases[] = {
      {"lfo legacy sine", [] { return lfo_tone(LfoShape::Sine, RecurrenceLaw::LegacyF32); },
       "bc081ad1114cf7833cb6b14085bc1d22c0145b29ea1471bcc29b531aa6e2a5a3"},
      {"lfo accurate triangle",
       [] { return lfo_tone(LfoShape::Triangle, RecurrenceLaw::Accurate); },
       "29e06b190beaa4f51a3cf2b63815788da3cf50ca5277931b60822418abee1e60"},
      {"step sequencer internal clock", [] { return step_tone(false); },
       "19b4ed3bf82c1006f62da08dd856700edaefea045032edd5836b7d6fa976b234"},
      {"step sequencer external clock", [] { return step_tone(true); },
       "83c0226fc500cf533480d0d68d1f6bd1de7acfd8bb6d1a9b893f9498fc8ca95b"},
      {"musical clock pulse", [] { return clock_tone(false); },
       "1101be1a964a4010000f4c5d0d9d9f19e90dd6120cf306f34ae0b3b756a7723c"},
      {"musical clock sine", [] { return clock_tone(true); },
       "eff6309beb8c2ed88b50107f9313716704a8070ee0687f4daea6ac0cf3b1adca"},
      {"control sequencer", sequence_tone,
       "ef2768f880f3b42e4b6c48e32baeffac1d490ce52d1bc78ffd1449cc5e645028"},
      {"trigger delay independent", [] { return delay_tone(0.0f); },
       "fa55e683c493c220cd01be095af318748d8fea9fd3f8f628cc16c6f1ce9b5560"},
      {"trigger delay parallel", [] { return delay_tone(1.0f); },
       "1ebf1333ed523ec4304bf3bff19f3c155176275916e43a3e3bfffbd0aedda00e"},
      {"trigger delay series", [] { return delay_tone(2.0f); },
       "87c354db379baf02900140c254f868e57a7b3871b6672c546d6f1964d850a1ff"},
      {"Clocked control bank", build_preset_clocked_control_bank,
       "3dfd9190082f6b017d786723c141da0db64526ffa8e1c228560167120f7ab54b"},
      {"Sequential pitch routing", build_preset_sequential_pitch_routing,
       "2f20f39157300f9986d614386889b1d132167e57e30ac175dfb59681724f9580"},
      {"Project-synced eight-step sequence", build_preset_project_synced_eight_step_sequence,
       "a3668199a25e8806aa5033c7354d4484ad20ebaa5561232d7f502082f7bfaa69"},
      {"Delayed pulse contours", build_preset_delayed_pulse_contours,
       "708f0b7d93980d3497cf7fda8a4645165aa10ca2e9f1730e431afbeb22a030cd"},
      {"Three-row control sequence", build_preset_three_row_control_sequence,
       "d0c898ec0ae7a6e7cd352fff6dc1b531d8f19268a7f98446d68f5c6ef24c18b7"},
  };
  for (const Case& c : cases) {
    // The patch is built, compiled and rendered anew for both runs, so their comparison covers
    // compilation as well as rendering.
    const RhythmRender first = render_rhythm(c.patch());
    const RhythmRender second = render_rhythm(c.patch());
    EXPECT_EQ(first.digest, second.digest) << c.what;
    EXPECT_EQ(first.digest, c.digest) << c.what;
    // When a patch fails to compile or its engine fails to build, render_digest returns a peak of
    // 0, which fails here too. The upper bound on the next line catches output that has run away.
    EXPECT_GT(first.peak, 0.01f) << c.what;
    EXPECT_LT(first.peak, 4.0f) << c.what;
  }
}

}  // namespace
}  // namespace veltrane::synth
