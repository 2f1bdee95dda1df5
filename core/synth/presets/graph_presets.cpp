/*
 * Builds the graph presets as plain data: nodes with parameter values, cables between numbered
 * ports, modulations and macros. The other builders start from the warm poly patch, directly or
 * through another preset, and then edit single parts or replace whole lists. Whatever a builder
 * leaves alone is inherited, including the schema version, voice settings, macros and output node.
 * Cables, modulations and macro routes refer to nodes by id, so a change to the base patch's ids 1
 * to 6 or to its cable order reaches the presets derived from it.
 */
#include "core/synth/presets/graph_presets.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/synth/patch/patch.hpp"
#include "core/synth/presets/preset_assets.hpp"
#include "core/synth/presets/preset_edits.hpp"

namespace veltrane::synth {
namespace {

using presets::key;
using presets::node_with_id;
using presets::preset_cable;
using presets::preset_macro;
using presets::preset_modulation;
using presets::preset_node;
using presets::preset_route;
using presets::remove_cable;
using presets::remove_node;
using presets::replace_node;
using presets::set_values;
using K = ParameterKind;
using NK = NodeKind;

// Taken by value and moved, so a payload built in the call is handed on without a copy.
NodeKind kind(NodeKind::Payload payload) { return NodeKind{std::move(payload)}; }

// The base patch's filter output into the Output node; presets that add a
// stage after the filter remove it.
Cable filter_to_output() { return preset_cable(4, 0, 6, 0); }

// Eight consecutive numbered keys from `first` (step01 .. step08).
void set_steps(NodeSpec& node, K first, const std::array<float, 8>& values) {
  // The parameter key is found by adding i to the enum's number: i = 7 from Step01 gives the
  // eighth key. Reordering those enumerators would silently write the values to other parameters.
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto step = static_cast<K>(static_cast<std::uint8_t>(first) + i);
    set_values(node, {{key(step), values[i]}});
  }
}

}  // namespace

// The shared starting point: oscillators 1 and 2 feed mixer 3, then filter 4, then output 6, while
// envelope 5 drives input 1 of the filter. The oscillators sit 7 below and 7 above the centre in
// Fine, each at half level.
Patch build_preset_modular_warm_poly() {
  Patch patch;
  patch.schema_version = kNormalisedSchemaVersion;
  patch.control_precision = ControlPrecision::Precise;
  patch.name = "Modular warm poly";
  patch.nodes = {
      preset_node(1, kind(NK::Oscillator{Waveform::Saw}),
                  {{key(K::Fine), -7.0f}, {key(K::Level), 0.5f}}),
      preset_node(2, kind(NK::Oscillator{Waveform::Saw}),
                  {{key(K::Fine), 7.0f}, {key(K::Level), 0.5f}}),
      preset_node(3, kind(NK::Mixer{})),
      preset_node(4, kind(NK::Filter{FilterMode::Lowpass}), {{key(K::KeyTracking), 0.5f}}),
      preset_node(5, kind(NK::Envelope{}), {{key(K::Decay), 350.0f}, {key(K::Sustain), 0.3f}}),
      preset_node(6, kind(NK::Output{})),
  };
  // The arguments run source node, source output, target node, target input. The cable from node 1
  // must stay first, since the shared-phase preset changes it through cables.front().
  patch.cables = {
      preset_cable(1, 0, 3, 0),        preset_cable(2, 0, 3, 1), preset_cable(3, 0, 4, 0),
      preset_cable(5, 0, 4, 1, 30.0f), filter_to_output(),
  };
  // Names the node that ends the graph. Builders that keep an Output node with id 6 need not set
  // this again.
  patch.output = 6;
  patch.voice.envelope = AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f};
  patch.voice.velocity_amount = 1.0f;
  patch.voice.gain = 0.5f;
  patch.macros = {preset_macro("Brightness", 0, 0.0f, {preset_route(4, key(K::Cutoff), 8000.0f)})};
  return patch;
}

// Oscillator 1 becomes a 64-partial additive source of which the first and last partials are
// shaped; saw 2 keeps playing beside it through the mixer.
Patch build_preset_modulated_partial_contours() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Modulated partial contours";
  patch.quality = RenderQuality::X2;
  // Only the release changes, from 250 to 1200 ms, which is longer than the 600 given to the
  // release of partial 63 below.
  patch.voice.envelope.release_ms = 1200.0f;
  // The replacement has the same id, so the base cable from node 1 to the mixer stays valid.
  // Partial indices count from zero, which makes 63 the last of the 64.
  replace_node(patch, preset_node(1, kind(NK::Additive{64}),
                                  {
                                      {key(K::Level), 0.4f},
                                      {key(K::Retrigger), 1.0f},
                                      {key(K::PartialLevel, 0), 0.5f},
                                      {key(K::PartialRatio, 63), 1.5f},
                                      {key(K::PartialLevel, 63), 0.35f},
                                      {key(K::PartialEnvelopeAmount, 63), 1.0f},
                                      {key(K::PartialAttack, 63), 40.0f},
                                      {key(K::PartialDecay, 63), 450.0f},
                                      {key(K::PartialSustain, 63), 0.4f},
                                      {key(K::PartialRelease, 63), 600.0f},
                                      {key(K::PartialReleaseCurve, 63), -2.0f},
                                  }));
  patch.nodes.push_back(preset_node(7, kind(NK::Lfo{LfoShape::Sine}),
                                    {{key(K::Rate), 0.8f}, {key(K::Retrigger), 1.0f}}));
  patch.nodes.push_back(preset_node(8, kind(NK::Lfo{LfoShape::Triangle}),
                                    {{key(K::Rate), 1.3f}, {key(K::Retrigger), 1.0f}}));
  // LFO 7 serves two targets, the partial's phase and the filter cutoff, so those move together,
  // while LFO 8 moves the ratio at its own rate.
  patch.modulations = {
      preset_modulation(7, 0, 1, key(K::PartialPhase, 63), 0.08f),
      preset_modulation(8, 0, 1, key(K::PartialRatio, 63), 0.25f),
      preset_modulation(7, 0, 4, key(K::Cutoff), 600.0f),
  };
  // Takes index 1 because the inherited Brightness macro holds index 0.
  patch.macros.push_back(
      preset_macro("Partial color", 1, 0.0f, {preset_route(1, key(K::PartialLevel, 63), 0.3f)}));
  return patch;
}

// One oscillator with four outputs replaces the detuned pair, so the mixed waves come from a
// single node instead of two that drift against each other.
Patch build_preset_shared_phase_wave_blend() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Shared-phase wave blend";
  replace_node(patch, preset_node(1, kind(NK::MultiWaveOscillator{}),
                                  {{key(K::Level), 0.6f}, {key(K::PulseWidth), 0.3f}}));
  remove_node(patch, 2);
  // The first cable is still node 1 into mixer input 0. Its 0.35 and the 0.25, 0.15 and 0.25 of
  // the cables added below sum to 1.0, so a change to one share alters the overall mix level.
  patch.cables.front().scale = MappingValue::binary32(0.35f);
  patch.cables.push_back(preset_cable(1, 1, 3, 1, 0.25f));
  patch.cables.push_back(preset_cable(1, 2, 3, 2, 0.15f));
  patch.cables.push_back(preset_cable(1, 3, 3, 3, 0.25f));
  patch.macros.push_back(
      preset_macro("Pulse color", 1, 0.0f, {preset_route(1, key(K::PulseWidth), 0.4f)}));
  return patch;
}

// Places a wavefolder between a sine operator and the mixer, giving the path 1, 7, 3, 4, 6.
Patch build_preset_folded_sine_contours() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Folded sine contours";
  replace_node(patch, preset_node(1, kind(NK::FmOperator{}), {{key(K::Level), 0.6f}}));
  remove_node(patch, 2);
  patch.nodes.push_back(
      preset_node(7, kind(NK::Wavefolder{}),
                  {{key(K::Drive), 4.0f}, {key(K::Threshold), 0.7f}, {key(K::OutputGain), 0.8f}}));
  patch.nodes.push_back(preset_node(8, kind(NK::Lfo{LfoShape::Sine}),
                                    {{key(K::Rate), 0.23f}, {key(K::Level), 0.15f}}));
  // The operator now feeds the mixer through the folder.
  for (Cable& cable : patch.cables) {
    // Only the source of the existing cable changes; its mixer input and scale stay. The cable
    // from 1 to 7 is added after the loop, so the loop can never turn it into a cable from the
    // folder to itself.
    if (cable.from.node == 1) {
      cable.from = Endpoint{7, 0};
      break;
    }
  }
  patch.cables.push_back(preset_cable(1, 0, 7, 0));
  // Envelope 5 now shapes the fold drive as well as the filter, which it still reaches through the
  // base cable. The bias route has amount 1.0, so its depth is set by the LFO's level of 0.15.
  patch.modulations = {
      preset_modulation(5, 0, 7, key(K::Drive), 6.0f),
      preset_modulation(8, 0, 7, key(K::Bias), 1.0f),
  };
  patch.macros.push_back(
      preset_macro("Fold intensity", 1, 0.0f, {preset_route(7, key(K::Drive), 10.0f)}));
  return patch;
}

// Replaces the node and cable lists outright. Id 4 is an LFO here rather than the filter, and id 5
// is absent.
Patch build_preset_modular_spectrum_pad() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Modular spectrum pad";
  patch.quality = RenderQuality::X4;
  patch.voice.envelope = AdsrConfig{300.0f, 1000.0f, 0.8f, 1500.0f};
  // The table id 1 has to match the Wavetable{1} payload in both oscillators below.
  patch.wavetables = {WavetableSpec{1, spectrum_pad_wavetable_frames()}};
  patch.nodes = {
      preset_node(1, kind(NK::Wavetable{1}),
                  {{key(K::Fine), -8.0f}, {key(K::Level), 0.5f}, {key(K::Position), 0.2f}}),
      preset_node(2, kind(NK::Wavetable{1}),
                  {{key(K::Fine), 8.0f}, {key(K::Level), 0.5f}, {key(K::Position), 0.2f}}),
      preset_node(3, kind(NK::Mixer{})),
      preset_node(4, kind(NK::Lfo{LfoShape::Sine}), {{key(K::Rate), 0.15f}, {key(K::Level), 0.2f}}),
      preset_node(6, kind(NK::Output{})),
  };
  // The mixer goes straight to the output, with no filter between. One LFO feeds input 4 of both
  // oscillators, so they move in step.
  patch.cables = {
      preset_cable(1, 0, 3, 0), preset_cable(2, 0, 3, 1), preset_cable(4, 0, 1, 4),
      preset_cable(4, 0, 2, 4), preset_cable(3, 0, 6, 0),
  };
  // Assigned rather than appended, because the inherited Brightness macro targets the cutoff of
  // node 4, which is no longer a filter. Both positions get the same 0.6, so 0.2 becomes 0.8 in
  // each and the pair stays aligned.
  patch.macros = {preset_macro(
      "Spectrum", 0, 0.0f,
      {preset_route(1, key(K::Position), 0.6f), preset_route(2, key(K::Position), 0.6f)})};
  return patch;
}

// A chain of phase modulation: operator 5 modulates operator 2, which passes through VCA 3 under
// envelope 4 and then modulates operator 1, the only one cabled to the output.
Patch build_preset_modular_phase_bell() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Modular phase bell";
  patch.quality = RenderQuality::X4;
  patch.voice.envelope = AdsrConfig{2.0f, 1200.0f, 0.04f, 900.0f};
  // The ids are reassigned, but the Output node is again 6, so the inherited patch.output still
  // points at it.
  patch.nodes = {
      preset_node(1, kind(NK::FmOperator{}), {{key(K::PhaseModDepth), 2.3f}}),
      preset_node(2, kind(NK::FmOperator{}), {{key(K::Ratio), 2.0f}, {key(K::Level), 0.9f}}),
      preset_node(3, kind(NK::Vca{})),
      preset_node(4, kind(NK::Envelope{}),
                  {{key(K::Attack), 2.0f}, {key(K::Decay), 600.0f}, {key(K::Sustain), 0.05f}}),
      preset_node(5, kind(NK::FmOperator{}), {{key(K::Ratio), 3.5f}, {key(K::Level), 0.5f}}),
      preset_node(6, kind(NK::Output{})),
      preset_node(7, kind(NK::UnitDelay{})),
  };
  // Operator 1 hears the enveloped operator 2 and, one sample late, itself.
  patch.cables = {
      preset_cable(2, 0, 3, 0), preset_cable(4, 0, 3, 1), preset_cable(3, 0, 1, 3),
      preset_cable(5, 0, 2, 3), preset_cable(1, 0, 7, 0), preset_cable(7, 0, 1, 3, 0.1f),
      preset_cable(1, 0, 6, 0),
  };
  patch.macros = {preset_macro("Metal", 0, 0.0f, {preset_route(1, key(K::PhaseModDepth), 3.0f)})};
  return patch;
}

// Holds values of one noise source in two channels and sends them to pitch and filter. Both
// channels read noise node 9, and LFO 8 at rate 7.0 drives input 0 of the bank.
Patch build_preset_clocked_control_bank() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Clocked control bank";
  patch.nodes.push_back(preset_node(7, kind(NK::SampleHoldBank{2}),
                                    {
                                        {key(K::CaptureThreshold, 0), 0.0f},
                                        {key(K::CaptureThreshold, 1), 0.0f},
                                        {key(K::CaptureMode, 1), 4.0f},
                                        {key(K::CaptureGain, 0), 2.0f},
                                        {key(K::CaptureGain, 1), 0.5f},
                                    }));
  patch.nodes.push_back(preset_node(8, kind(NK::Lfo{LfoShape::Sine}), {{key(K::Rate), 7.0f}}));
  patch.nodes.push_back(preset_node(9, kind(NK::Noise{})));
  patch.nodes.push_back(preset_node(10, kind(NK::Performance{})));
  patch.cables.push_back(preset_cable(8, 0, 7, 0));
  patch.cables.push_back(preset_cable(9, 0, 7, 3));
  patch.cables.push_back(preset_cable(9, 0, 7, 6));
  // Only oscillator 1 receives this held value, so it moves against oscillator 2, which stays put.
  patch.cables.push_back(preset_cable(7, 3, 1, 1));
  // Input 1 of the filter already has the envelope cable with 30.0, so the held value adds to the
  // sweep instead of replacing it.
  patch.cables.push_back(preset_cable(7, 7, 4, 1, 24.0f));
  patch.macros.push_back(
      preset_macro("Held pitch depth", 1, 0.0f, {preset_route(7, key(K::CaptureGain, 0), 4.0f)}));
  return patch;
}

// Two musical clocks run the pattern: node 7 selects the step through the switch and node 9
// triggers the envelope. Their ratios differ by 2.0 / 0.25 = 8, the number of switch channels, so
// changing one ratio alone breaks the match of one trigger per step.
Patch build_preset_project_synced_eight_step_sequence() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Project-synced eight-step sequence";
  patch.nodes.push_back(preset_node(7, kind(NK::MusicalClock{}), {{key(K::Ratio), 0.25f}}));
  patch.nodes.push_back(preset_node(8, kind(NK::SequentialSwitch{8})));
  patch.nodes.push_back(preset_node(9, kind(NK::MusicalClock{}), {{key(K::Ratio), 2.0f}}));
  patch.nodes.push_back(preset_node(10, kind(NK::Vca{})));
  // Must go before the VCA is wired in; if it stayed, the filter would also reach the output
  // directly and bypass the envelope.
  remove_cable(patch, filter_to_output());
  patch.cables.push_back(preset_cable(7, 0, 8, 3, 8.0f, -0.5f));
  patch.cables.push_back(preset_cable(8, 0, 1, 1));
  patch.cables.push_back(preset_cable(8, 0, 2, 1));
  patch.cables.push_back(preset_cable(9, 1, 5, 0));
  // The envelope now opens the VCA and still sweeps the filter through its base cable.
  patch.cables.push_back(preset_cable(5, 0, 10, 1));
  patch.cables.push_back(preset_cable(4, 0, 10, 0));
  patch.cables.push_back(preset_cable(10, 0, 6, 0));
  // The switch steps through eight constant pitches, one per channel.
  constexpr std::array<float, 8> kPitches{0.0f, 7.0f, 12.0f, 3.0f, 10.0f, 7.0f, 14.0f, 12.0f};
  for (std::uint8_t i = 0; i < kPitches.size(); ++i) {
    // Ids continue after VCA 10 and switch inputs start at 4, so i = 0 is node 11 into input 4 and
    // i = 7 is node 18 into input 11. A node added above with an id from 11 to 18 would collide.
    const NodeId id = 11 + i;
    patch.nodes.push_back(preset_node(id, kind(NK::Constant{}), {{key(K::Value), kPitches[i]}}));
    patch.cables.push_back(preset_cable(id, 0, 8, static_cast<std::uint8_t>(4 + i)));
  }
  return patch;
}

// Two pulses from one trigger delay shape the loudness. The first spans 0 to 240 ms and the second
// 40 to 290 ms, so they overlap from 40 to 240 ms.
Patch build_preset_delayed_pulse_contours() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Delayed pulse contours";
  patch.nodes.push_back(preset_node(7, kind(NK::TriggerDelay{2}),
                                    {
                                        {key(K::Coupling), 1.0f},
                                        {key(K::TriggerDelayMs, 0), 0.0f},
                                        {key(K::TriggerWidthMs, 0), 240.0f},
                                        {key(K::TriggerDelayMs, 1), 40.0f},
                                        {key(K::TriggerWidthMs, 1), 250.0f},
                                        {key(K::TriggerLevel, 1), 0.5f},
                                    }));
  patch.nodes.push_back(preset_node(8, kind(NK::Vca{})));
  patch.nodes.push_back(preset_node(9, kind(NK::Math{MathOperation::Multiply})));
  patch.nodes.push_back(preset_node(10, kind(NK::Performance{})));
  remove_cable(patch, filter_to_output());
  patch.cables.push_back(preset_cable(7, 2, 5, 0));
  patch.cables.push_back(preset_cable(7, 5, 9, 0));
  // Node 9 multiplies the envelope by output 5 of the delay, so the VCA gets a signal only while
  // both factors are nonzero.
  patch.cables.push_back(preset_cable(5, 0, 9, 1));
  patch.cables.push_back(preset_cable(9, 0, 8, 1));
  patch.cables.push_back(preset_cable(4, 0, 8, 0));
  patch.cables.push_back(preset_cable(8, 0, 6, 0));
  // At full travel the second delay goes from 40 to 40 + 120 = 160 ms, which is still inside the
  // first pulse's 240 ms.
  patch.macros.push_back(preset_macro("Second pulse delay", 1, 0.0f,
                                      {preset_route(7, key(K::TriggerDelayMs, 1), 120.0f)}));
  return patch;
}

// Swaps the base filter for a state-variable one under the same id, so the cables from the mixer,
// from the envelope and to the output carry over.
Patch build_preset_modular_state_variable_voice() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Modular state-variable voice";
  patch.quality = RenderQuality::X4;
  replace_node(patch, preset_node(4, kind(NK::StateVariableFilter{}),
                                  {
                                      {key(K::Cutoff), 850.0f},
                                      {key(K::Quality), 2.0f},
                                      {key(K::KeyTracking), 0.5f},
                                      {key(K::LowpassGain), 0.75f},
                                      {key(K::BandpassGain), -0.25f},
                                      {key(K::HighpassGain), 0.125f},
                                      {key(K::InputGain), -6.0f},
                                      {key(K::OutputGain), -3.0f},
                                  }));
  // Adds a second path from the filter, output 6 into input 1 of the Output node, next to the
  // inherited one between their ports 0.
  patch.cables.push_back(preset_cable(4, 6, 6, 1));
  // The Response amounts are full distances: 0.75 - 0.75 = 0 for lowpass and 0.125 + 0.875 = 1 for
  // highpass. Changing either starting gain means changing its amount too.
  patch.macros = {
      preset_macro("Q", 0, 0.0f, {preset_route(4, key(K::Quality), 8.0f)}),
      preset_macro("Response", 1, 0.0f,
                   {preset_route(4, key(K::LowpassGain), -0.75f),
                    preset_route(4, key(K::HighpassGain), 0.875f)}),
  };
  return patch;
}

// One sequencer drives pitch, filter and loudness from separate outputs, and a further output
// triggers the envelope.
Patch build_preset_three_row_control_sequence() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Three-row control sequence";
  struct Stage {
    float value1, value2, value3, time_scale, duty;
  };
  // The time scales add up to 8.0 (1 + 0.5 + 1 + 1.5, twice), so the uneven stages together take
  // as long as eight stages of scale 1. Changing one scale changes the length of the pattern.
  constexpr std::array<Stage, 8> kStages{{
      {0.0f, -12.0f, 0.8f, 1.0f, 0.5f},
      {7.0f, 0.0f, 0.5f, 0.5f, 0.25f},
      {12.0f, 12.0f, 1.0f, 1.0f, 0.75f},
      {3.0f, -6.0f, 0.4f, 1.5f, 0.5f},
      {10.0f, 7.0f, 0.7f, 1.0f, 0.5f},
      {7.0f, 0.0f, 0.6f, 0.5f, 0.25f},
      {14.0f, 14.0f, 1.0f, 1.0f, 0.75f},
      {12.0f, -5.0f, 0.5f, 1.5f, 0.5f},
  }};
  NodeSpec sequencer = preset_node(7, kind(NK::ControlSequencer{8}), {{key(K::Rate), 8.0f}});
  for (std::uint8_t i = 0; i < kStages.size(); ++i) {
    const Stage& stage = kStages[i];
    set_values(sequencer, {
                              {key(K::StageValue1, i), stage.value1},
                              {key(K::StageValue2, i), stage.value2},
                              {key(K::StageValue3, i), stage.value3},
                              {key(K::StageTimeScale, i), stage.time_scale},
                              {key(K::StageDuty, i), stage.duty},
                          });
  }
  // Stage indices count from zero, so this sets the fourth stage. Every value must be written
  // before the node is moved into the patch below.
  set_values(sequencer, {{key(K::StageMode, 3), 1.0f}});
  patch.nodes.push_back(std::move(sequencer));
  patch.nodes.push_back(preset_node(8, kind(NK::Vca{})));
  patch.nodes.push_back(preset_node(9, kind(NK::Math{MathOperation::Multiply})));
  patch.nodes.push_back(preset_node(10, kind(NK::Performance{})));
  remove_cable(patch, filter_to_output());
  patch.cables.push_back(preset_cable(7, 0, 1, 1));
  patch.cables.push_back(preset_cable(7, 0, 2, 1));
  // The second output joins the envelope on the filter's input 1, so the stage value shifts a
  // sweep that still takes place.
  patch.cables.push_back(preset_cable(7, 1, 4, 1));
  patch.cables.push_back(preset_cable(7, 4, 5, 0));
  // The third output is multiplied by the envelope in node 9 before it reaches the VCA, so it acts
  // as a level per stage on top of the contour.
  patch.cables.push_back(preset_cable(7, 2, 9, 0));
  patch.cables.push_back(preset_cable(5, 0, 9, 1));
  patch.cables.push_back(preset_cable(9, 0, 8, 1));
  patch.cables.push_back(preset_cable(4, 0, 8, 0));
  patch.cables.push_back(preset_cable(8, 0, 6, 0));
  patch.macros.push_back(
      preset_macro("Sequence rate", 1, 0.0f, {preset_route(7, key(K::Rate), 8.0f)}));
  return patch;
}

// Replaces oscillator 1 with a synced one and keeps saw 2 beside it in the mixer. Envelope 5
// drives input 10 of the new node in addition to the filter.
Patch build_preset_fractional_sync_lead() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Fractional sync lead";
  patch.quality = RenderQuality::X4;
  replace_node(patch, preset_node(1, kind(NK::SyncOscillator{Waveform::Saw}),
                                  {
                                      {key(K::Level), 0.5f},
                                      {key(K::FollowerRatio), 2.5f},
                                      {key(K::PhaseModDepth), 0.5f},
                                  }));
  patch.nodes.push_back(preset_node(7, kind(NK::Performance{})));
  patch.cables.push_back(preset_cable(5, 0, 1, 10, 0.3f));
  // From the stored 2.5, the full macro takes the follower ratio to 2.5 + 5.0 = 7.5.
  patch.macros.push_back(
      preset_macro("Sync formant", 1, 0.0f, {preset_route(1, key(K::FollowerRatio), 5.0f)}));
  return patch;
}

// A bare source into the output, with no filter or envelope node. Sustain is 1.0 and the velocity
// amount 0, so the voice holds a flat level that does not depend on how hard a key is struck.
Patch build_preset_modular_colored_noise() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Modular colored noise";
  patch.voice.envelope = AdsrConfig{0.5f, 1.0f, 1.0f, 5.0f};
  patch.voice.velocity_amount = 0.0f;
  patch.voice.gain = 0.125f;
  patch.nodes = {
      preset_node(1, kind(NK::ColoredNoise{17}),
                  {{key(K::Level), 0.03f}, {key(K::Slope), -6.0f}, {key(K::Retrigger), 1.0f}}),
      preset_node(2, kind(NK::Output{})),
  };
  patch.cables = {preset_cable(1, 0, 2, 0)};
  // Needed because node 6 is gone; the Output node has id 2 here.
  patch.output = 2;
  // The stored value is this exact binary32 pattern (about 0.2491417).
  patch.macros = {preset_macro("Color", 0, std::bit_cast<float>(std::uint32_t{0x3E7F1EFF}),
                               {preset_route(1, key(K::Slope), 12.0f)})};
  return patch;
}

Patch build_preset_modular_physical_hz_noise() {
  Patch patch = build_preset_modular_colored_noise();
  patch.name = "Modular physical-Hz noise";
  // Only the kind changes. Level, slope, retrigger, the cable and the Color macro stay as the
  // colored noise preset set them, so edits made there show up here as well.
  node_with_id(patch, 1).kind = kind(NK::PhysicalNoise{17});
  return patch;
}

// Three pitch rows advance together and a three-way switch picks which one reaches the
// oscillators.
Patch build_preset_sequential_pitch_routing() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Sequential pitch routing";
  NodeSpec pitches = preset_node(7, kind(NK::StepSequencer{}), {{key(K::Rate), 8.0f}});
  set_steps(pitches, K::Step01, {0.0f, 7.0f, 12.0f, 3.0f, 10.0f, 7.0f, 14.0f, 12.0f});
  NodeSpec low = preset_node(9, kind(NK::StepSequencer{}));
  // Follows the first row an octave lower on steps 1 to 3 and 8 only; on steps 4 and 6 it lies
  // above it, with 7 against 3 and 10 against 7.
  set_steps(low, K::Step01, {-12.0f, -5.0f, 0.0f, 7.0f, 3.0f, 10.0f, 7.0f, 0.0f});
  NodeSpec high = preset_node(10, kind(NK::StepSequencer{}));
  // The first row plus 12 on every step, so an edit to one of the two rows needs the same edit in
  // the other to keep the octave.
  set_steps(high, K::Step01, {12.0f, 19.0f, 24.0f, 15.0f, 22.0f, 19.0f, 26.0f, 24.0f});
  patch.nodes.push_back(std::move(pitches));
  patch.nodes.push_back(preset_node(8, kind(NK::SequentialSwitch{8})));
  patch.nodes.push_back(std::move(low));
  patch.nodes.push_back(std::move(high));
  patch.nodes.push_back(preset_node(11, kind(NK::SequentialSwitch{3})));
  patch.nodes.push_back(preset_node(12, kind(NK::Performance{})));
  // Output 1 of sequencer 7 steps switch 8 and both other sequencers, which keeps the rows on the
  // same step. That is why nodes 9 and 10 set no rate of their own.
  patch.cables.push_back(preset_cable(7, 1, 8, 0));
  patch.cables.push_back(preset_cable(12, 2, 8, 1));
  patch.cables.push_back(preset_cable(7, 1, 9, 0));
  patch.cables.push_back(preset_cable(7, 1, 10, 0));
  patch.cables.push_back(preset_cable(8, 3, 11, 0));
  patch.cables.push_back(preset_cable(12, 2, 11, 1));
  // Channel inputs of a switch begin at 4, as in the project-synced preset, so the three rows
  // occupy inputs 4, 5 and 6.
  patch.cables.push_back(preset_cable(7, 0, 11, 4));
  patch.cables.push_back(preset_cable(9, 0, 11, 5));
  patch.cables.push_back(preset_cable(10, 0, 11, 6));
  patch.cables.push_back(preset_cable(11, 0, 1, 1));
  patch.cables.push_back(preset_cable(11, 0, 2, 1));
  patch.macros.push_back(
      preset_macro("Route depth", 1, 0.0f, {preset_route(11, key(K::Gain), 1.0f)}));
  return patch;
}

// A single eight-voice unison node feeds both output channels directly, so the base graph, its
// output id and its macro are all replaced.
Patch build_preset_modular_independent_unison() {
  Patch patch = build_preset_modular_warm_poly();
  patch.name = "Modular independent unison";
  patch.quality = RenderQuality::X2;
  NodeSpec unison = preset_node(1, kind(NK::Unison{Waveform::Saw, 8}),
                                {
                                    {key(K::Retrigger), 1.0f},
                                    {key(K::UnisonDetune), 12.0f},
                                    {key(K::UnisonSpread), 0.5f},
                                    {key(K::UnisonPhaseSpread), 0.8f},
                                });
  for (std::uint8_t i = 0; i < 8; ++i) {
    // Each value is worked out in binary64 and rounded once.
    const double fine = static_cast<double>(i % 3) - 1.0;
    // Fine repeats every three voices and level every four, so no two of the eight share both
    // values. Voice 5 gets fine 2 - 1 = 1 and level 0.7 + 0.1 = 0.8.
    const double level = 0.7 + 0.1 * static_cast<double>(i % 4);
    set_values(unison, {{key(K::UnisonFine, i), static_cast<float>(fine)},
                        {key(K::UnisonLevel, i), static_cast<float>(level)}});
  }
  patch.nodes = {std::move(unison), preset_node(2, kind(NK::Output{}))};
  patch.cables = {preset_cable(1, 0, 2, 0), preset_cable(1, 1, 2, 1)};
  patch.output = 2;
  // At full travel the detune reaches 12 + 30 = 42 and the spread 0.5 + 0.4 = 0.9, which stays
  // below 1.
  patch.macros = {preset_macro(
      "Width", 0, 0.0f,
      {preset_route(1, key(K::UnisonDetune), 30.0f), preset_route(1, key(K::UnisonSpread), 0.4f)})};
  return patch;
}

// The unison patch played by one voice: the sound is inherited whole, and only the name and the
// play mode differ.
Patch build_preset_monophonic_stacked_lead() {
  Patch patch = build_preset_modular_independent_unison();
  patch.name = "Monophonic stacked lead";
  MonoConfig mono;
  // The newest key takes the voice, legato is off, and glide applies to every note change rather
  // than to overlapping notes alone.
  mono.priority = NotePriority::Last;
  mono.legato = false;
  mono.velocity = LegatoVelocity::FollowNote;
  mono.glide_application = GlideApplication::Always;
  mono.glide.law = Glide::Linear{24.0f, 48.0f};
  // The settings are complete before they are placed in the play mode; later changes to the local
  // mono would not reach the patch.
  patch.play_mode.mode = PlayMode::Monophonic{mono};
  return patch;
}

}  // namespace veltrane::synth
