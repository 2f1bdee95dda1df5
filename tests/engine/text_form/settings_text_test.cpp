/*
 * Builds synth settings values, turns them into text with text_form and compares the result with
 * hand-written strings, character by character. The constants at the top pair a value with its
 * text, and both halves are reused inside larger cases, so an edit to one half needs the same edit
 * to the other. Two builder functions return tables of value and text, one for changes to a
 * modular instrument and one for whole instrument models, and two short tests walk them. The last
 * two tests cover the settings inside an engine command, the play modes and glides, and the
 * control names by index.
 */
#include "engine/text_form/settings_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text_form/command_text.hpp"

namespace veltrane::engine {
namespace {

using synth::AdsrConfig;
using synth::Glide;
using synth::MonoConfig;
using synth::ParameterId;
using synth::ParameterKind;

// The four values differ from one another, so two fields written in the wrong order would change
// the text. This envelope appears in the voice, FM, additive and sampler cases, and as the filter
// envelope of the subtractive one.
const AdsrConfig kEnvelope{1.0f, 2.0f, 0.5f, 4.0f};
const std::string kEnvelopeText =
    "AdsrConfig { attack_ms: 1.0, decay_ms: 2.0, sustain: 0.5, release_ms: 4.0 }";
// Differs from kEnvelope in each field. The subtractive case uses both, so a mix-up of filter_env
// and amp_env shows up in the text.
const AdsrConfig kOtherEnvelope{0.5f, 150.0f, 0.75f, 2000.0f};
const std::string kOtherEnvelopeText =
    "AdsrConfig { attack_ms: 0.5, decay_ms: 150.0, sustain: 0.75, release_ms: 2000.0 }";

// Priority, velocity and glide are set away from the defaults, which the GlobalControlState case
// spells out as Last, KeepInitial and Off. A writer that ignored the given config would therefore
// not pass here.
const MonoConfig kMono{synth::NotePriority::HighestKey, true, synth::LegatoVelocity::FollowNote,
                       synth::GlideApplication::OverlapOnly, Glide{Glide::Linear{12.0f, 12.0f}}};
// The glide is written by the name of its alternative, Linear, with no Glide wrapper around it.
const std::string kMonoText =
    "MonoConfig { priority: HighestKey, legato: true, velocity: FollowNote, glide_application: "
    "OverlapOnly, glide: Linear { rise_semitones_per_second: 12.0, fall_semitones_per_second: "
    "12.0 } }";

// The first eight fields count from 1.0 to 8.0, so a swapped or skipped field is easy to spot. The
// seed is an integer and is written without a decimal point.
const synth::GuitarConfig kGuitar{1.0f, 2.0f, 3.0f,  4.0f, 5.0f, 6.0f,
                                  7.0f, 8.0f, -0.5f, 0.9f, 12345};
const std::string kGuitarText =
    "GuitarConfig { decay_s: 1.0, damping: 2.0, brightness: 3.0, pick_position: 4.0, "
    "attack_ms: 5.0, release_ms: 6.0, body: 7.0, body_size: 8.0, pan: -0.5, gain: 0.9, seed: "
    "12345 }";

// One row of a table: the params to write and the exact text expected for them.
struct ParamsCase {
  synth::InstrumentParams params;
  std::string text;
};

// One row or more for each kind of modular change listed here. Tuning has two rows, because an
// absent reference is written None and a present one Some(432.0), and the second row also checks
// that -0.0 keeps its sign.
std::vector<ParamsCase> modular_cases() {
  // The argument converts to ModularParamChange at the call and is then wrapped as
  // InstrumentParams, which accounts for the outer Modular( ) in each expected text. With this
  // helper the rows can name just the inner change.
  const auto change = [](synth::ModularParamChange c) { return synth::InstrumentParams{c}; };
  // Apart from the two fields set below, the state keeps its defaults, and the expected text
  // spells them all out. Changing a default, such as the 250.0 ms release, means changing that
  // text too.
  synth::GlobalControlState state;
  // Written as the plain number 3, not as names of single flags.
  state.memory.flags = 3;
  // Not the same as the reference of 440.0 held in memory, so the two cannot be confused in the
  // output.
  state.inherited_reference = 432.5;
  // A fixed parameter is written by name alone, as Cutoff, while a member carries its index, as
  // PartialRatio(2). The 64-bit rows check that a double is written with its own shortest digits:
  // 0.1 stays 0.1, and 1e-7 takes the exponent form.
  return {
      {change(synth::ParameterChange{{3, ParameterId::fixed(ParameterKind::Cutoff)}, 1200.0f}),
       "Modular(Parameter { key: ParameterKey { node: NodeId(3), parameter: Cutoff }, value: "
       "1200.0 })"},
      {change(
           synth::ParameterChange64{{5, ParameterId::member(ParameterKind::PartialRatio, 2)}, 0.1}),
       "Modular(Parameter64 { key: ParameterKey { node: NodeId(5), parameter: PartialRatio(2) "
       "}, value: 0.1 })"},
      {change(synth::MacroChange{3, 0.25f}), "Modular(Macro { id: MacroId(3), value: 0.25 })"},
      {change(synth::MacroChange64{4, 1e-7}), "Modular(Macro64 { id: MacroId(4), value: 1e-7 })"},
      {change(synth::VoiceConfig{kEnvelope, 0.75f, 0.5f}),
       "Modular(Voice(VoiceConfig { envelope: " + kEnvelopeText +
           ", velocity_amount: 0.75, gain: 0.5 }))"},
      {change(synth::Expression{1.0f, 2.0f, 3.0f, 4.0f}),
       "Modular(Expression(Expression { pitch_bend_semitones: 1.0, pressure: 2.0, mod_wheel: "
       "3.0, timbre: 4.0 }))"},
      {change(synth::TuningControls{-12.0f, 5.0f, std::nullopt}),
       "Modular(Tuning(TuningControls { transpose_semitones: -12.0, fine_cents: 5.0, "
       "reference_hz: None }))"},
      {change(synth::TuningControls{0.0f, -0.0f, 432.0}),
       "Modular(Tuning(TuningControls { transpose_semitones: 0.0, fine_cents: -0.0, "
       "reference_hz: Some(432.0) }))"},
      {change(kMono), "Modular(Mono(" + kMonoText + "))"},
      {change(synth::GlobalControlChange{synth::GlobalControlId::ReferenceHz, 440.0}),
       "Modular(GlobalControl { id: ReferenceHz, value: 440.0 })"},
      {change(synth::GlobalControlChange{synth::GlobalControlId::Attack, 5.0}),
       "Modular(GlobalControl { id: Attack, value: 5.0 })"},
      {change(state),
       "Modular(GlobalControls(GlobalControlState { voice: VoiceConfig { envelope: AdsrConfig { "
       "attack_ms: 5.0, decay_ms: 150.0, sustain: 0.7, release_ms: 250.0 }, velocity_amount: "
       "1.0, gain: 0.5 }, play_mode: Polyphonic, tuning: TuningControls { transpose_semitones: "
       "0.0, fine_cents: 0.0, reference_hz: None }, memory: Memory { mono: MonoConfig { "
       "priority: Last, legato: true, velocity: KeepInitial, glide_application: OverlapOnly, "
       "glide: Off }, linear: LinearGlideControls { rise_semitones_per_second: 24.0, "
       "fall_semitones_per_second: 36.0 }, exponential: ExponentialGlideControls { rise_ms: "
       "80.0, fall_ms: 120.0 }, reference: 440.0, flags: 3 }, inherited_reference: 432.5 }))"},
  };
}

// Rows for the instrument models that are set as a whole config. Nested configs are written in
// full inside their parent, so the expected strings are joined from the shared envelope and guitar
// texts.
std::vector<ParamsCase> model_cases() {
  synth::FmConfig fm{synth::FmAlgorithm::TwoPairs, {}, 0.125f, 0.5f};
  // Only the ratio varies, from 1.0 for the first operator upward, so it alone reveals whether the
  // operators are written in array order.
  for (std::size_t i = 0; i < fm.ops.size(); ++i) {
    fm.ops[i] = synth::FmOpConfig{static_cast<float>(i + 1), -1.0f, 0.5f, 0.25f, kEnvelope};
  }
  std::string ops;
  // Builds the expected list for four operators, while the loop above fills as many as the config
  // holds. If that number changes, this bound has to change with it.
  for (int i = 1; i <= 4; ++i) {
    // The separator goes before each entry but the first, so the list has no trailing comma.
    if (i > 1) ops += ", ";
    // to_string on an int gives "1", and the ".0" that follows completes it to "1.0", the form a
    // whole float takes.
    ops += "FmOpConfig { ratio: " + std::to_string(i) +
           ".0, detune_cents: -1.0, level: 0.5, velocity_sensitivity: 0.25, env: " + kEnvelopeText +
           " }";
  }
  // Integer fields such as octave, partial_count, root_pitch and the loop frames are written
  // without a decimal point, unlike the floats beside them. In the last row the guitar text comes
  // back as the tone field, without the Guitar( ) wrapper it has in its own row.
  return {
      {synth::SubtractiveConfig{
           synth::OscConfig{synth::Waveform::Saw, -1, 5.0f, 0.8f, 0.5f},
           synth::OscConfig{synth::Waveform::Pulse, 1, -5.0f, 0.25f, 0.125f},
           0.0625f,
           synth::FilterConfig{1000.0f, 0.5f, 2.0f, 0.75f, 0.25f},
           kEnvelope,
           kOtherEnvelope,
           synth::VibratoConfig{5.0f, 10.0f},
           0.9f,
       },
       "Subtractive(SubtractiveConfig { osc1: OscConfig { waveform: Saw, octave: -1, "
       "detune_cents: 5.0, level: 0.8, pulse_width: 0.5 }, osc2: OscConfig { waveform: Pulse, "
       "octave: 1, detune_cents: -5.0, level: 0.25, pulse_width: 0.125 }, noise_level: 0.0625, "
       "filter: FilterConfig { cutoff_hz: 1000.0, resonance: 0.5, env_amount_oct: 2.0, "
       "key_tracking: 0.75, velocity_to_cutoff: 0.25 }, filter_env: " +
           kEnvelopeText + ", amp_env: " + kOtherEnvelopeText +
           ", vibrato: VibratoConfig { rate_hz: 5.0, depth_cents: 10.0 }, gain: 0.9 })"},
      {synth::AdditiveConfig{16, -6.0f, 0.5f, 0.001f, 0.25f, kEnvelope, 0.7f},
       "Additive(AdditiveConfig { partial_count: 16, rolloff_db_per_oct: -6.0, odd_even_bias: "
       "0.5, inharmonicity: 0.001, brightness_decay: 0.25, amp_env: " +
           kEnvelopeText + ", gain: 0.7 })"},
      {fm, "Fm(FmConfig { algorithm: TwoPairs, ops: [" + ops + "], feedback: 0.125, gain: 0.5 })"},
      {synth::PluckConfig{2.0f, 0.5f, 0.75f, 0.125f, 0.9f},
       "Pluck(PluckConfig { decay_s: 2.0, damping: 0.5, brightness: 0.75, pick_position: 0.125, "
       "gain: 0.9 })"},
      {kGuitar, "Guitar(" + kGuitarText + ")"},
      {synth::SamplerConfig{60, -12.5f, synth::LoopMode::Forward, 100, 2000, kEnvelope, 1.0f},
       "Sampler(SamplerConfig { root_pitch: 60, tune_cents: -12.5, loop_mode: Forward, "
       "loop_start_frame: 100, loop_end_frame: 2000, amp_env: " +
           kEnvelopeText + ", gain: 1.0 })"},
      {synth::PianoConfig{0.1f, 0.2f, 0.3f, 0.4f, 500.0f, -0.5f, 0.7f},
       "Piano(PianoConfig { brightness: 0.1, hammer_hardness: 0.2, resonance: 0.3, "
       "stereo_width: 0.4, damper_release_ms: 500.0, tune_cents: -0.5, gain: 0.7 })"},
      {synth::GuitarStringConfig{kGuitar, 40, 2, 5},
       "GuitarString(GuitarStringConfig { tone: " + kGuitarText +
           ", base_open_midi: 40, capo: 2, string_index: 5 })"},
  };
}

TEST(InstrumentSettingsText, EveryModularChange) {
  // EXPECT_EQ does not stop the loop, so one run reports each row that differs.
  for (const ParamsCase& c : modular_cases()) {
    EXPECT_EQ(text_form(c.params), c.text);
  }
}

TEST(InstrumentSettingsText, EveryBuiltInModel) {
  for (const ParamsCase& c : model_cases()) {
    EXPECT_EQ(text_form(c.params), c.text);
  }
}

TEST(InstrumentSettingsText, InsideTheParamsCommand) {
  // Same change as the first modular row, so a failure here alone points to the command around the
  // params rather than to the params themselves.
  const synth::EngineCommand command = synth::engine_command::Params{
      0, synth::ModularParamChange{
             synth::ParameterChange{{3, ParameterId::fixed(ParameterKind::Cutoff)}, 1200.0f}}};
  EXPECT_EQ(text_form(command),
            "Params { track: 0, params: Modular(Parameter { key: ParameterKey { node: NodeId(3), "
            "parameter: Cutoff }, value: 1200.0 }) }");
}

TEST(InstrumentSettingsText, PlayModesGlidesAndControlNames) {
  // An alternative without fields is written as its bare name, with no braces.
  EXPECT_EQ(text_form(synth::PlayMode{synth::PlayMode::Polyphonic{}}), "Polyphonic");
  // Here the config is a named field in braces, unlike the Modular(Mono(...)) form, which puts the
  // same config in parentheses.
  EXPECT_EQ(text_form(synth::PlayMode{synth::PlayMode::Monophonic{kMono}}),
            "Monophonic { config: " + kMonoText + " }");
  EXPECT_EQ(text_form(Glide{Glide::Off{}}), "Off");
  // Rise and fall differ, so writing them in the wrong order would fail.
  EXPECT_EQ(text_form(Glide{Glide::Exponential{10.0f, 20.0f}}),
            "Exponential { rise_ms: 10.0, fall_ms: 20.0 }");
  // The position in this array is the control's index: Attack is 0 and ReferenceHz is 19. A new
  // control needs its name at the matching position, since the loop below reads one entry for each
  // index up to kGlobalControlCount.
  const char* const names[] = {
      "Attack",
      "Decay",
      "Sustain",
      "Release",
      "Gain",
      "VelocityAmount",
      "PlayMode",
      "Priority",
      "Legato",
      "LegatoVelocity",
      "GlideApplication",
      "GlideMode",
      "LinearGlideRise",
      "LinearGlideFall",
      "ExponentialGlideRise",
      "ExponentialGlideFall",
      "Transpose",
      "Fine",
      "ReferenceEnabled",
      "ReferenceHz",
  };
  for (std::uint8_t i = 0; i < synth::kGlobalControlCount; ++i) {
    // The dereference relies on the lookup returning an id for each index below the count.
    EXPECT_EQ(text_form(*synth::global_control_id_from_index(i)), names[i]);
  }
}

}  // namespace
}  // namespace veltrane::engine
