/*
 * Drives the modular host through its public calls and compares its state, probe answers, storage
 * use and rendered samples with fixed expectations. Most tests compile a fixture patch, build a
 * host from it, send notes or control updates, and then read the voice pool, the mono slot or the
 * probes. Updates change host state at once, but output, probe answers and fades need a render, so
 * the order of calls within a test matters. The audio-thread tests prepare their hosts and values
 * before opening a real-time scope. The golden tests pin exact output bits, once by digest and
 * once against the hand-written voice loop.
 */
#include "core/synth/instruments/host/modular_host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/digest/sha256.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/instruments/host/direct_voice_loop.hpp"
#include "tests/synth/instruments/host/host_test_programs.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

using test::compile_or_fail;

// Frame counts below are chosen against this rate: 4800 frames are 100 ms and 24000 are half a
// second.
constexpr float kRate = 48000.0f;
// Node 2 is the ladder in the fixture patches, so this key is valid only for programs compiled
// from them.
const ParameterKey kCutoff{2, ParameterId::fixed(ParameterKind::Cutoff)};

// Returns null when the patch does not compile. The failure is already recorded by then, so
// callers only need to stop with ASSERT_TRUE before they dereference the host.
std::unique_ptr<ModularHostInstrument> host_for(const Patch& patch, std::uint64_t voices = 4) {
  SharedProgram program = compile_or_fail(patch);
  if (!program) return nullptr;
  return build_modular_host(std::move(program), kRate, voices);
}

// Renders `frames` frames in blocks of at most 256; the output of every
// block is added into cleared buffers, as the engine does.
struct Rendered {
  std::vector<float> left;
  std::vector<float> right;
};
// The source keeps its state between calls, so consecutive calls continue one performance:
// rendering, sending a note-off and rendering again gives a held part and its tail without a gap.
Rendered render_frames(InstrumentSource& source, std::size_t frames) {
  Rendered out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  for (std::size_t at = 0; at < frames; at += 256) {
    // The last block may be short: 300 frames are rendered as 256 and then 44.
    const std::size_t n = std::min<std::size_t>(256, frames - at);
    source.render(std::span<float>(out.left).subspan(at, n),
                  std::span<float>(out.right).subspan(at, n));
  }
  return out;
}

// Reads the value the voices are steered to, which is the authored cutoff plus what the macro
// routes add. The location is dereferenced unchecked, so the host's program must contain the
// ladder as node 2.
float cutoff_of(const ModularHostInstrument& host) {
  const auto location = locate_compiled_parameter(host.program(), kCutoff.node, kCutoff.parameter);
  return static_cast<float>(host.effective_value(location->node_index, location->slot).widened());
}

// Reads the cutoff as last set, without the macros' share. Comparing it with cutoff_of shows how
// much the macros contribute.
float authored_cutoff_of(const ModularHostInstrument& host) {
  const auto location = locate_compiled_parameter(host.program(), kCutoff.node, kCutoff.parameter);
  return static_cast<float>(host.authored_value(location->node_index, location->slot).widened());
}

// --- Notes -------------------------------------------------------------------

TEST(ModularHostNotes, KeysAboveTheRangeActOnKey127) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  // Key numbers are clamped in queries and note-offs as well as in starts, so 130, 200 and 255 all
  // mean key 127 here and the note-off finds the voice that 130 started.
  host->note_on(130, 0.0f, 1.0f);
  EXPECT_EQ(host->active_voices(), 1u);
  EXPECT_TRUE(host->is_key_sounding(127));
  EXPECT_TRUE(host->is_key_sounding(200));
  host->note_off(255);
  // Looks at the gate and not at the voice count, because a released voice may still be sounding
  // its release.
  EXPECT_FALSE(host->pool().voices()[0].is_gated());
}

TEST(ModularHostNotes, DetuneAndVelocityReachTheVoiceMadeValid) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  // A NaN detune becomes 0, leaving the note at 60, and a velocity of 7 is limited to 1.
  host->note_on(60, std::numeric_limits<float>::quiet_NaN(), 7.0f);
  // Detune is in cents and is limited to 96 semitones, so the voice's note is 61 + 96 = 157,
  // beyond the key range. The key is clamped but the detuned note is not held to 127.
  host->note_on(61, 1.0e9f, 0.5f);
  // An ordinary value passes unchanged: 62 - 250 / 100 = 59.5.
  host->note_on(62, -250.0f, 0.25f);
  const auto voices = host->pool().voices();
  EXPECT_EQ(voices[0].note, 60.0f);
  EXPECT_EQ(voices[0].velocity, 1.0f);
  EXPECT_EQ(voices[1].note, 61.0f + 96.0f);
  EXPECT_EQ(voices[2].note, 59.5f);
  EXPECT_EQ(voices[2].velocity, 0.25f);
}

TEST(ModularHostNotes, AVelocityWithoutAByteIsANoteOff) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  // 0.003 is above zero but is only 0.381 of a step on MIDI's 127-step velocity scale, so it
  // counts as silent just like zero, a negative value and NaN.
  for (const float silent : {0.0f, 0.003f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    host->note_on(64, 0.0f, silent);
    EXPECT_EQ(host->active_voices(), 0u) << silent;
  }
  // With the key already sounding, the same silent start has something to end: it closes the gate
  // of the voice on key 60.
  host->note_on(60, 0.0f, 0.8f);
  ASSERT_TRUE(host->pool().voices()[0].is_gated());
  host->note_on(60, 0.0f, 0.0f);
  EXPECT_FALSE(host->pool().voices()[0].is_gated());
}

TEST(ModularHostNotes, KeysWithoutAFrequencyStartNothing) {
  auto host = host_for(test::fixture_with_unmapped_key());
  ASSERT_TRUE(host);
  // A key the tuning table leaves empty reads back as frequency 0.0. This asserts that the program
  // really has the gap before the refusals below are tested.
  ASSERT_EQ(host->program().key_frequency(61), 0.0);
  host->note_on(61, 0.0f, 1.0f);
  EXPECT_EQ(host->active_voices(), 0u);
  // The plain note_on has no result to inspect, while the identified start reports the refusal as
  // false and must not leave id 7 registered.
  EXPECT_FALSE(host->identified_note({IdentifiedNoteEvent::On{NoteStart{7, 61, 0.0f, 1.0f, {}}}}));
  EXPECT_FALSE(host->is_note_id_active(7));
  // A start without a velocity byte is an end and is not asked for a key.
  EXPECT_FALSE(host->identified_note({IdentifiedNoteEvent::On{NoteStart{7, 61, 0.0f, 0.0f, {}}}}));
  // The neighbouring key still plays, so the refusal belongs to key 61 and not to the whole table.
  host->note_on(62, 0.0f, 1.0f);
  EXPECT_EQ(host->active_voices(), 1u);
}

TEST(ModularHostNotes, IdentifiedNotesStartEndAndClampTheirKey) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->supports_identified_notes());
  EXPECT_TRUE(host->identified_note({IdentifiedNoteEvent::On{NoteStart{9, 140, 0.0f, 0.5f, {}}}}));
  EXPECT_TRUE(host->is_note_id_active(9));
  // The identified start goes through the same key clamp as note_on: 140 is stored as 127.
  EXPECT_EQ(host->pool().keys()[0], 127);
  EXPECT_TRUE(host->identified_note({IdentifiedNoteEvent::Expression{9, {1.0f, 0.5f, 0, 0}}}));
  EXPECT_TRUE(host->identified_note({IdentifiedNoteEvent::Off{9}}));
  EXPECT_FALSE(host->pool().voices()[0].is_gated());
  // Ending an id that was never started is reported as false, unlike the end of note 9 above.
  EXPECT_FALSE(host->identified_note({IdentifiedNoteEvent::Off{10}}));
  // Lifting a hold group succeeds even though no note here was put into group 2.
  EXPECT_TRUE(host->identified_note({IdentifiedNoteEvent::LiftHold{2}}));
}

TEST(ModularHostNotes, ThePedalHoldsReleasedKeysUntilItLifts) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  host->note_on(60, 0.0f, 1.0f);
  // The pedal has to be down before the key is released. The note-off is then remembered and takes
  // effect only when the pedal lifts.
  host->set_sustain_pedal(true);
  host->note_off(60);
  EXPECT_TRUE(host->pool().voices()[0].is_gated());
  host->set_sustain_pedal(false);
  EXPECT_FALSE(host->pool().voices()[0].is_gated());
}

TEST(ModularHostNotes, AllSoundOffSilencesAndResetForgetsEverything) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  host->note_on(60, 0.0f, 1.0f);
  host->note_on(64, 0.0f, 1.0f);
  render_frames(*host, 512);
  host->all_sound_off();
  // Idleness is checked after another 4800 frames, 100 ms, because the voices are given rendered
  // time to fall silent after all_sound_off. reset_voices below needs no such render.
  render_frames(*host, 4800);
  EXPECT_TRUE(host->is_idle());
  host->note_on(67, 0.0f, 1.0f);
  render_frames(*host, 300);
  // Both clock fields are moved away from their starting values, otherwise the checks after the
  // reset would hold without the reset doing anything.
  MusicalClockState moved = host->musical_clock();
  moved.frames_since_anchor = 5000;
  moved.tempo_bpm = 90.0;
  host->set_musical_clock(moved);
  ASSERT_EQ(host->musical_clock().frames_since_anchor, 5000u);
  host->reset_voices();
  EXPECT_TRUE(host->is_idle());
  EXPECT_EQ(host->musical_clock().frames_since_anchor, 0u);
  EXPECT_EQ(host->musical_clock().tempo_bpm, 120.0);
  // The pool's serial of note starts also returns to zero, so activation numbers begin again after
  // a reset.
  EXPECT_EQ(host->pool().serial(), 0u);
}

TEST(ModularHostNotes, ChannelExpressionIsClampedStoredAndGivenToEveryVoice) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  EXPECT_EQ(host->channel_expression(), Expression{});
  EXPECT_TRUE(
      host->set_channel_expression({200.0f, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}));
  // Each field has its own range: 200 falls to 120, 2 to 1, -1 rises to 0, and NaN becomes 0.
  const Expression clamped{120.0f, 1.0f, 0.0f, 0.0f};
  EXPECT_EQ(host->channel_expression(), clamped);
  // No note has started, so this covers idle voices as well. A voice started later already carries
  // the channel's expression.
  for (const ModularVoice& voice : host->pool().voices()) {
    EXPECT_EQ(voice.performance.channel_expression, to_expression_values(clamped));
  }
}

// --- Parameters and macros ---------------------------------------------------

TEST(ModularHostParameters, RefusesWhatTheProgramCannotTake) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  const float before = authored_cutoff_of(*host);
  // A binary64 value is refused on a binary32 parameter and not narrowed. The next two calls fail
  // on an unknown node and on a parameter the ladder does not have.
  EXPECT_FALSE(host->set_parameter(kCutoff, ParameterValue::binary64(900.0)));
  EXPECT_FALSE(host->set_parameter({99, kCutoff.parameter}, ParameterValue::binary32(900.0f)));
  EXPECT_FALSE(host->set_parameter({2, ParameterId::fixed(ParameterKind::Level)},
                                   ParameterValue::binary32(1.0f)));
  EXPECT_FALSE(host->apply_modular_update(ParameterChange64{kCutoff, 900.0}));
  EXPECT_EQ(authored_cutoff_of(*host), before);
  // A refusal must leave no trace: the authored value is unchanged and nothing was counted as
  // pushed to the voices.
  EXPECT_EQ(host->pushed_parameter_changes(), 0u);
}

TEST(ModularHostParameters, OnlyAChangedValueReachesTheVoices) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  // Setting the value already held is accepted, so the result is true, but it is not pushed. The
  // return value says that a change is valid, not that it altered anything.
  EXPECT_TRUE(host->set_parameter(kCutoff, ParameterValue::binary32(authored_cutoff_of(*host))));
  EXPECT_EQ(host->pushed_parameter_changes(), 0u);
  EXPECT_TRUE(host->apply_modular_update(ParameterChange{kCutoff, 900.0f}));
  EXPECT_EQ(host->pushed_parameter_changes(), 1u);
  EXPECT_EQ(cutoff_of(*host), 900.0f);
  // A note start snaps the controls to the targets the host pushed.
  host->note_on(60, 0.0f, 1.0f);
  const auto location = locate_compiled_parameter(host->program(), 2, kCutoff.parameter);
  // Reads the control inside the voice itself, which shows that the pushed value arrived there and
  // not merely in the host's own tables.
  EXPECT_EQ(read_node_control(host->pool().voices()[0], location->node_index, location->slot).value,
            900.0);
  EXPECT_TRUE(host->set_parameter(kCutoff, ParameterValue::binary32(900.0f)));
  EXPECT_EQ(host->pushed_parameter_changes(), 1u);
}

TEST(ModularHostParameters, ValuesAreClampedAtTheHostRate) {
  SharedProgram program = compile_or_fail(test::fixture_patch());
  ASSERT_TRUE(program);
  // Built directly, since host_for fixes the rate at 48000. At 8000 the upper limit is 0.45 x 8000
  // = 3600, well below the requested 1.0e9.
  auto host = build_modular_host(std::move(program), 8000.0f, 2);
  // A frequency parameter tops out at 0.45 of the rate.
  EXPECT_TRUE(host->set_parameter(kCutoff, ParameterValue::binary32(1.0e9f)));
  EXPECT_EQ(authored_cutoff_of(*host), 3600.0f);
  // NaN has no nearest valid value, so it falls back to a default and does not keep the 3600 set
  // just before.
  EXPECT_TRUE(host->set_parameter(
      kCutoff, ParameterValue::binary32(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_EQ(authored_cutoff_of(*host), 1200.0f);  // the catalogue default
}

TEST(ModularHostMacros, ValuesAreMadeValidAndRoutedOncePerTarget) {
  auto host = host_for(test::fixture_with_macro());
  ASSERT_TRUE(host);
  const float authored = authored_cutoff_of(*host);
  // The program starts at 0.25: 1000 x 0.25 + 500 x 0.25 on the cutoff.
  EXPECT_EQ(cutoff_of(*host), authored + 375.0f);
  // The program's own index for the macro addresses the stored values, while set_macro takes the
  // patch's id, 3.
  const auto slot = host->program().macros()[0].index;
  // Captures by reference and reads again at each call, so the checks after later changes see the
  // current value and not a copy.
  const auto stored = [&] { return std::get<0>(host->macro_values())[slot]; };

  // 1.5 is limited to 1, and the two routes together add 1000 + 500 = 1500 to the authored cutoff.
  EXPECT_TRUE(host->set_macro(3, MappingValue::binary32(1.5f)));
  EXPECT_EQ(stored(), 1.0f);
  EXPECT_EQ(host->pushed_parameter_changes(), 1u) << "two routes onto one target refresh it once";
  EXPECT_EQ(cutoff_of(*host), authored + 1500.0f);

  // NaN returns the macro to its starting value in the program, 0.25, and not to the lower end of
  // its range.
  EXPECT_TRUE(host->apply_modular_update(MacroChange{3, std::numeric_limits<float>::quiet_NaN()}));
  EXPECT_EQ(stored(), 0.25f);
  // At 0 the routes add nothing, so the effective cutoff equals the authored one again.
  EXPECT_TRUE(host->set_macro(3, MappingValue::binary32(-2.0f)));
  EXPECT_EQ(stored(), 0.0f);
  EXPECT_EQ(cutoff_of(*host), authored);

  const std::uint64_t pushed = host->pushed_parameter_changes();
  // An unknown id and both forms of a binary64 value are refused, and the push counter shows that
  // the voices were not touched.
  EXPECT_FALSE(host->set_macro(4, MappingValue::binary32(0.5f)));
  EXPECT_FALSE(host->set_macro(3, MappingValue::binary64(0.5)));
  EXPECT_FALSE(host->apply_modular_update(MacroChange64{3, 0.5}));
  EXPECT_EQ(host->pushed_parameter_changes(), pushed);
}

TEST(ModularHostMacros, AParameterChangeKeepsTheMacrosShare) {
  auto host = host_for(test::fixture_with_macro());
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->set_macro(3, MappingValue::binary32(0.5f)));
  // The parameter change replaces only the authored part. The macro's share of 0.5 x (1000 + 500)
  // = 750 is added again, giving 2750.
  ASSERT_TRUE(host->set_parameter(kCutoff, ParameterValue::binary32(2000.0f)));
  EXPECT_EQ(authored_cutoff_of(*host), 2000.0f);
  EXPECT_EQ(cutoff_of(*host), 2750.0f);
}

// --- Global controls ---------------------------------------------------------

TEST(ModularHostGlobalControls, RefusesAnotherPlayModeReferenceOrInvalidControls) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  // Every candidate below starts as a copy of these controls and differs in one respect, so a
  // refusal can be traced to that one field.
  const GlobalControlState current = *host->global_controls();
  EXPECT_EQ(current.inherited_reference, 440.0);

  GlobalControlState mono = current;
  // The play mode is settled when the host is built: a polyphonic host keeps a pool and no mono
  // slot, so switching is refused on both update paths.
  mono.play_mode.mode = PlayMode::Monophonic{default_mono_config()};
  EXPECT_FALSE(host->apply_global_controls(mono));
  EXPECT_FALSE(host->apply_modular_update(mono));

  GlobalControlState other_program = current;
  // The inherited reference belongs to the program the controls were made for. 432 does not match
  // this program's 440, so the whole state is turned down.
  other_program.inherited_reference = 432.0;
  EXPECT_FALSE(host->apply_global_controls(other_program));

  GlobalControlState invalid = current;
  // A transposition out of range makes the whole state invalid. It is refused and not clamped,
  // unlike the voice configuration in the envelope test below.
  invalid.tuning.transpose_semitones = 1000.0f;
  EXPECT_FALSE(host->apply_global_controls(invalid));
  EXPECT_FALSE(host->apply_modular_update(MonoConfig{}));  // mono options on a polyphonic host
  EXPECT_FALSE(host->apply_modular_update(GlobalControlChange{GlobalControlId::Attack, -5.0}));

  // Compares the complete state to show that no refused update was applied in part.
  EXPECT_TRUE(global_controls_equal(*host->global_controls(), current));
  EXPECT_EQ(host->pitch_offset_semitones(), 0.0);
}

TEST(ModularHostGlobalControls, TuningGivesThePitchOffsetToEveryVoice) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  struct Case {
    TuningControls tuning;
    double semitones;
  };
  // The offset is transpose + cents / 100 + 12 x log2(reference / 440), where a missing reference
  // adds nothing. The third case gives -1 - 0.25 - 12 = -13.25, and the last case brings the
  // offset back to 0.
  const Case cases[] = {
      {{2.0f, 50.0f, std::nullopt}, 2.5},
      {{0.0f, 0.0f, 880.0}, 12.0},
      {{-1.0f, -25.0f, 220.0}, -13.25},
      {{0.0f, 0.0f, std::nullopt}, 0.0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(host->apply_modular_update(c.tuning));
    EXPECT_DOUBLE_EQ(host->pitch_offset_semitones(), c.semitones);
    // Idle voices receive the new target too, so a note started later begins with the right
    // offset.
    for (const ModularVoice& voice : host->pool().voices()) {
      EXPECT_DOUBLE_EQ(voice.pitch_offset.target, c.semitones);
    }
    EXPECT_EQ(host->global_controls()->tuning, c.tuning);
  }
}

TEST(ModularHostGlobalControls, TheVoiceEnvelopeIsClampedAndPushed) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->apply_modular_update(GlobalControlChange{GlobalControlId::Attack, 40.0}));
  EXPECT_EQ(host->voice_envelope().envelope.attack_ms, 40.0f);
  // A whole voice configuration is made valid field by field and accepted: a gain of 100 becomes 4
  // and a NaN velocity amount becomes 1.
  VoiceConfig wild = host->voice_envelope();
  wild.gain = 100.0f;
  wild.velocity_amount = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(host->apply_modular_update(wild));
  EXPECT_EQ(host->voice_envelope().gain, 4.0f);
  EXPECT_EQ(host->voice_envelope().velocity_amount, 1.0f);
  // The host's copy, the voices and the reported global controls must agree, since each of them
  // holds or reports the configuration separately.
  for (const ModularVoice& voice : host->pool().voices()) {
    EXPECT_EQ(voice.voice_config, host->voice_envelope());
  }
  EXPECT_EQ(host->global_controls()->voice, host->voice_envelope());
}

// --- Probes --------------------------------------------------------------------

ProbeRequest request_of(std::initializer_list<std::pair<std::size_t, ProbeTarget>> targets) {
  // Each index picks the slot of the request, and the answer uses the same index for its values
  // and details. Slots not listed stay empty.
  ProbeRequest request;
  for (const auto& [index, target] : targets) request.targets[index] = target;
  return request;
}

TEST(ModularHostProbes, AnswersEachFailureInOrder) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  const ProbeTarget ladder_out{ProbeTarget::NodeOutput{2, 0}};
  struct Case {
    const char* name;
    ProbeRequest request;
    ProbeRefusal refusal;
  };
  // The cases fix the order of the checks. No voice sounds in any of them, yet a bad tap is
  // reported first, and VoiceUnavailable appears only once the taps are valid. UnknownTap carries
  // the slot of the bad tap, so the valid tap in slot 0 is passed over and 3 is named.
  const Case cases[] = {
      {"nothing to observe", ProbeRequest{}, {ProbeRefusal::EmptySelection{}}},
      {"missing node",
       request_of({{0, ladder_out}, {3, ProbeTarget{ProbeTarget::NodeOutput{77, 0}}}}),
       {ProbeRefusal::UnknownTap{3}}},
      {"port past the outputs",
       request_of({{5, ProbeTarget{ProbeTarget::NodeOutput{2, 9}}}}),
       {ProbeRefusal::UnknownTap{5}}},
      {"unknown parameter",
       request_of({{1, ProbeTarget{ProbeTarget::Parameter{
                           {2, ParameterId::fixed(ParameterKind::Level)}}}}}),
       {ProbeRefusal::UnknownTap{1}}},
      {"no voice sounds", request_of({{0, ladder_out}}), {ProbeRefusal::VoiceUnavailable{}}},
  };
  for (const Case& c : cases) {
    const auto answer = host->probe_signals(c.request);
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error(), c.refusal) << c.name;
  }
  // A started voice passes the voice check but has produced no signal yet, so the answer changes
  // to AwaitingRender.
  host->note_on(60, 0.0f, 1.0f);
  const auto unrendered = host->probe_signals_precise(request_of({{0, ladder_out}}));
  ASSERT_FALSE(unrendered.has_value());
  EXPECT_EQ(unrendered.error(), ProbeRefusal{ProbeRefusal::AwaitingRender{}});
}

TEST(ModularHostProbes, ReadsOutputsAndEffectiveParametersOfTheNewestVoice) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  host->note_on(60, 0.0f, 1.0f);
  host->note_on(67, 0.0f, 1.0f);
  // Set after both notes started and before the render, so the probe has to show a value that
  // reached voices already playing.
  ASSERT_TRUE(host->set_parameter(kCutoff, ParameterValue::binary32(1234.5f)));
  render_frames(*host, 64);
  const ProbeRequest request = request_of({{2, ProbeTarget{ProbeTarget::NodeOutput{1, 0}}},
                                           {6, ProbeTarget{ProbeTarget::Parameter{kCutoff}}}});
  const auto precise = host->probe_signals_precise(request);
  const auto single = host->probe_signals(request);
  ASSERT_TRUE(precise.has_value() && single.has_value());
  // Key 67 started last and took slot 1, which makes it the voice read when the request names
  // none.
  EXPECT_EQ(precise->voice, 1u);
  EXPECT_EQ(precise->note, 67);
  EXPECT_EQ(precise->oversampling, 0);
  const ModularVoice& voice = host->pool().voices()[1];
  EXPECT_EQ(precise->values[2], probe_node_output(voice, 1, 0).value);
  // These calls take a compiled node index and slot, as the parameter tests above pass them, so
  // the check relies on the ladder compiling to index 2 with its cutoff in slot 0.
  EXPECT_EQ(precise->values[6], read_node_control(voice, 2, 0).value);
  // The single-precision answer must be the precise one narrowed to float, not a separate reading.
  EXPECT_EQ(single->values[6], static_cast<float>(precise->values[6]));
  EXPECT_EQ(cutoff_of(*host), 1234.5f);
  EXPECT_EQ(single->values[2], static_cast<float>(precise->values[2]));
  // Slots without a target read as 0.0, so a caller has to know from its own request which zeros
  // are measurements.
  for (const std::size_t empty : {0, 1, 3, 4, 5, 7}) EXPECT_EQ(precise->values[empty], 0.0);
}

// Beside its current value a parameter tap carries the host's authored base
// and its target after the macro routes (0.25 x (1000 + 500) on the
// cutoff), each in the width the host holds it; an output tap has neither.
TEST(ModularHostProbes, ParameterTapsCarryBaseAndTargetInTheirHeldWidth) {
  struct Case {
    const char* name;
    bool wide;
    ProbeWidth width;
  };
  const Case cases[] = {{"binary32 parameters", false, ProbeWidth::Binary32},
                        {"binary64 parameters", true, ProbeWidth::Binary64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Patch patch = test::fixture_with_macro();
    // The wide case needs the schema version, the patch's signals and precision, and each node's
    // stored parameter values changed together. The fixture is authored in binary32 throughout,
    // and a host refuses a parameter value of the other width.
    if (c.wide) {
      patch.schema_version = 46;
      test::make_fully_binary64(patch);
      patch.target_precision = NumericPrecision::Binary64;
      for (NodeSpec& node : patch.nodes) {
        parameter_values_convert_domain(node.parameters, ParameterDomain::Binary64);
      }
    }
    auto host = host_for(patch);
    ASSERT_TRUE(host);
    // 1234.5 and 1234.5 + 375 = 1609.5 are exact in both widths, so the comparisons below can
    // demand equality without a tolerance.
    const ParameterValue authored =
        c.wide ? ParameterValue::binary64(1234.5) : ParameterValue::binary32(1234.5f);
    ASSERT_TRUE(host->set_parameter(kCutoff, authored));
    host->note_on(60, 0.0f, 1.0f);
    render_frames(*host, 64);
    const ProbeRequest request = request_of({{1, ProbeTarget{ProbeTarget::NodeOutput{1, 0}}},
                                             {4, ProbeTarget{ProbeTarget::Parameter{kCutoff}}}});
    const auto answer = host->probe_signals_precise(request);
    ASSERT_TRUE(answer.has_value());
    const ProbeTapDetail& parameter = answer->details[4];
    // The current value's width is that of the carrier the voice reads it
    // from.
    const auto location = locate_compiled_parameter(host->program(), 2, kCutoff.parameter);
    ASSERT_TRUE(location.has_value());
    const bool carried_wide =
        read_node_control(host->pool().voices()[0], location->node_index, location->slot).from_wide;
    // The current value's width is taken from what the voice reports and not from the case,
    // because the host and the voice may hold the same parameter in different widths.
    EXPECT_EQ(parameter.precision, carried_wide ? ProbeWidth::Binary64 : ProbeWidth::Binary32);
    EXPECT_EQ(parameter.base, (ProbeNumber{c.width, 1234.5}));
    EXPECT_EQ(parameter.target, (ProbeNumber{c.width, 1609.5}));
    EXPECT_EQ(answer->values[4], 1609.5);
    const ProbeTapDetail& output = answer->details[1];
    EXPECT_EQ(output.base.width, ProbeWidth::Absent);
    EXPECT_EQ(output.target.width, ProbeWidth::Absent);
    // A slot that was not requested keeps a default detail.
    EXPECT_EQ(answer->details[0], ProbeTapDetail{});
  }
}

// The request names the voice: the newest, a slot or an identified note. The
// answer tells which start of that voice it read, its note identity and
// whether it is releasing.
TEST(ModularHostProbes, TheNamedVoiceAnswersWithItsActivation) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  host->note_on(60, 0.0f, 1.0f);
  render_frames(*host, 64);
  // Key 60 is released but lasts through the next 64 frames, about 1.3 ms of a 250 ms release. The
  // two following notes therefore take slots 1 and 2, and voice 0 can still be probed.
  host->note_off(60);
  host->note_on(64, 0.0f, 1.0f);
  ASSERT_TRUE(host->identified_note({IdentifiedNoteEvent::On{NoteStart{9, 67, 0.0f, 0.5f, {}}}}));
  render_frames(*host, 64);
  const ModularVoice& played = host->pool().voices()[0];
  ASSERT_TRUE(played.note_serial.has_value());
  struct Case {
    const char* name;
    VoiceProbe voice;
    std::uint64_t slot;
    std::uint8_t note;
    std::optional<std::uint64_t> note_id;
  };
  const Case cases[] = {
      {"newest", {VoiceProbe::Newest{}}, 2, 67, 9},
      {"slot 1", {VoiceProbe::Slot{1}}, 1, 64, std::nullopt},
      {"note 9", {VoiceProbe::Identified{9}}, 2, 67, 9},
  };
  for (const Case& c : cases) {
    ProbeRequest request = request_of({{0, ProbeTarget{ProbeTarget::NodeOutput{1, 0}}}});
    request.voice = c.voice;
    const auto answer = host->probe_signals_precise(request);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(answer->voice, c.slot) << c.name;
    EXPECT_EQ(answer->note, c.note) << c.name;
    EXPECT_EQ(answer->note_id, c.note_id) << c.name;
    // The activation is the voice's note serial, which tells two starts in the same slot apart. It
    // counts from 1.
    EXPECT_EQ(answer->activation, *host->pool().voices()[c.slot].note_serial) << c.name;
    EXPECT_GE(answer->activation, 1u) << c.name;
    EXPECT_FALSE(answer->releasing) << c.name;
  }
  // The released first voice answers as releasing; a slot or note that
  // plays nothing is no voice.
  ProbeRequest first = request_of({{0, ProbeTarget{ProbeTarget::NodeOutput{1, 0}}}});
  first.voice = {VoiceProbe::Slot{0}};
  const auto released = host->probe_signals_precise(first);
  ASSERT_TRUE(released.has_value());
  EXPECT_TRUE(released->releasing);
  EXPECT_EQ(released->activation, *played.note_serial);
  // Slot 5 lies beyond the four voices host_for builds by default and id 10 was never started.
  // Both must be answered as unavailable, without reading a voice.
  for (const VoiceProbe& missing :
       {VoiceProbe{VoiceProbe::Slot{5}}, VoiceProbe{VoiceProbe::Identified{10}}}) {
    ProbeRequest request = first;
    request.voice = missing;
    const auto answer = host->probe_signals_precise(request);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), ProbeRefusal{ProbeRefusal::VoiceUnavailable{}});
  }
}

// --- Clock and latency ---------------------------------------------------------

// The musical clock node is not part of this build, so no program here
// advances the host's clock.
TEST(ModularHostClock, AProgramWithoutAMusicalClockNodeNeverAdvancesIt) {
  auto host = host_for(test::fixture_patch());
  ASSERT_TRUE(host);
  host->note_on(60, 0.0f, 1.0f);
  // The two sides differ in length, 300 and 200 frames, so the clock is also checked after a
  // render with unequal buffers.
  std::vector<float> left(300), right(200);
  host->render(left, right);
  render_frames(*host, 1024);
  EXPECT_EQ(host->musical_clock().frames_since_anchor, 0u);
  EXPECT_EQ(host->musical_clock().sample_rate, 48000.0);
}

TEST(ModularHostClock, LatencyOfAnUntimedProgramIsItsOversamplingFiltersDelay) {
  struct Case {
    RenderQuality quality;
    float frames;
  };
  // The delay can fall between frames, as 24.5 does at X4, so the latency is a float and must not
  // be rounded to whole frames.
  for (const Case c : {Case{RenderQuality::X1, 0.0f}, Case{RenderQuality::X2, 19.0f},
                       Case{RenderQuality::X4, 24.5f}}) {
    Patch patch = test::fixture_patch();
    patch.quality = c.quality;
    auto host = host_for(patch);
    ASSERT_TRUE(host);
    // The expected delays hold only for a program that states no latency of its own, so this is
    // checked first.
    ASSERT_EQ(host->program().latency_ticks(), std::nullopt);
    EXPECT_EQ(host->latency_frames(), c.frames);
    // Compares addresses: the host hands out the program's own work model, which lives as long as
    // the program does, and not a copy.
    EXPECT_EQ(host->work_model(), &host->program().work_model);
  }
}

// --- Storage and the audio thread ------------------------------------------------

TEST(ModularHostStorage, ConstructionConsumesExactlyItsPlanAndDroppingReturnsIt) {
  // A polyphonic program keeps its voices in a pool; a monophonic one boxes
  // its voice in the mono slot.
  for (const Patch& patch : {test::fixture_patch(), test::monophonic_fixture()}) {
    SharedProgram program = compile_or_fail(patch);
    ASSERT_TRUE(program);
    // One budget serves both the plain and the staged pass, so a charge left behind by the first
    // host would show up in the second.
    const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
    for (const bool staged : {false, true}) {
      const auto plan =
          plan_modular_host_storage(*program, kRate, 6, staged, sizeof(mono::MonoVoiceSlot));
      ASSERT_TRUE(plan.has_value());
      {
        // Cloned before the counter starts, so the measured allocations belong to building the
        // host alone.
        SharedProgram handle = program.clone();
        veltrane::test::AllocationCounter counter;
        auto host = build_modular_host_within_budget(std::move(handle), kRate, 6, budget, staged);
        // Both counts are read before any further assertion runs, since assertions may allocate
        // and would distort them.
        const std::size_t allocations = counter.allocations();
        const std::size_t bytes = counter.bytes_allocated();
        ASSERT_TRUE(host.has_value());
        // Budget, host and plan must report the same storage, so the plan can be relied on before
        // anything is allocated.
        EXPECT_EQ(budget->retained(), plan->counts);
        EXPECT_EQ((*host)->reserved(), plan->counts);
        // The live instance and resources, and the host's own box; staged,
        // also the twin's instance in the staged storage's one box (which
        // the plan counts as the twin's record).
        const std::uint64_t twin_bytes =
            staged ? plan->twin.bytes - sizeof(ProgramInstancePlan) + sizeof(StagedStorage) : 0;
        // The one extra allocation is the host object itself, which the plan does not count. Its
        // size is added to the byte check below for the same reason.
        EXPECT_EQ(allocations, plan->counts.allocations + 1) << "staged " << staged;
        EXPECT_EQ(bytes, plan->live.bytes + twin_bytes + sizeof(ModularHostInstrument))
            << "staged " << staged;
        EXPECT_EQ((*host)->has_staged_storage(), staged);
        EXPECT_EQ((*host)->mono_slot() != nullptr, program->play_mode.is_monophonic());
      }
      // The host was destroyed at the end of the inner block, so the budget must be back at zero
      // before the next pass.
      EXPECT_EQ(budget->retained(), storage::StorageSize{});
    }
  }
}

TEST(ModularHostStorage, AReconstructedPhaseSourceIsHostedWithinItsBudget) {
  SharedProgram program = compile_or_fail(test::reconstructed_fm_patch());
  ASSERT_TRUE(program);
  EXPECT_TRUE(modular_host_admits(*program));
  const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
  {
    auto host = build_modular_host_within_budget(program.clone(), kRate, 4, budget, false);
    ASSERT_TRUE(host.has_value());
    std::array<float, 256> left{}, right{};
    double energy = 0.0;
    {
      veltrane::test::RealTimeScope real_time;
      (*host)->note_on(60, 0.0f, 1.0f);
      // The buffers are not cleared between blocks and render adds into them, so the energy is
      // that of a running sum. It serves only to tell sound from silence. The 1024 frames leave
      // ample room for the source's 56 frames of delay.
      for (int block = 0; block < 4; ++block) {
        (*host)->render(left, right);
        for (float v : left) energy += static_cast<double>(v) * v;
      }
    }
    EXPECT_GT(energy, 1.0);
  }
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

TEST(ModularHostStorage, TheAudioThreadPathsAllocateNothing) {
  // Built with eight voices, fewer than the twelve keys played below, so the note starts also run
  // the path that finds a voice when none is free.
  auto host = host_for(test::fixture_with_macro(), 8);
  ASSERT_TRUE(host);
  std::array<float, 256> left{}, right{};
  // The control state is copied and edited before the real-time scope opens. Only applying it is
  // part of the audio-thread work under test.
  GlobalControlState controls = *host->global_controls();
  controls.tuning.transpose_semitones = 3.0f;
  controls.voice.envelope.release_ms = 80.0f;
  // Everything from here to the end of the test runs inside the scope. New setup that may allocate
  // belongs above this line.
  veltrane::test::RealTimeScope real_time;
  for (int key = 40; key < 52; ++key) host->note_on(static_cast<std::uint8_t>(key), 3.0f, 0.7f);
  host->render(left, right);
  host->set_sustain_pedal(true);
  // Released while the pedal is down, so key 40 is still held when the pedal lifts further below.
  host->note_off(40);
  EXPECT_TRUE(host->set_parameter(kCutoff, ParameterValue::binary32(700.0f)));
  EXPECT_TRUE(host->set_macro(3, MappingValue::binary32(0.9f)));
  EXPECT_TRUE(host->set_channel_expression({1.0f, 0.5f, 0.25f, 0.0f}));
  EXPECT_TRUE(host->identified_note({IdentifiedNoteEvent::On{NoteStart{5, 70, 0.0f, 1.0f, {}}}}));
  EXPECT_TRUE(host->identified_note({IdentifiedNoteEvent::Expression{5, {2.0f, 0, 0, 0}}}));
  EXPECT_TRUE(host->apply_global_controls(controls));
  EXPECT_TRUE(host->apply_modular_update(GlobalControlChange{GlobalControlId::Decay, 90.0}));
  host->apply_settings(InstrumentSettings{ModularParamChange{ParameterChange{kCutoff, 650.0f}}});
  host->render(left, right);
  host->set_sustain_pedal(false);
  host->all_notes_off();
  host->render(left, right);
  host->all_sound_off();
  host->reset_voices();
  host->render(left, right);
  // Read while the scope is still open, after the last render, so it covers the whole sequence of
  // calls.
  EXPECT_EQ(real_time.violations(), 0u);
}

// --- Golden output ---------------------------------------------------------------

// Two seconds of key 60 at velocity 0.8 (released after 1.5 s), left and
// right interleaved per frame, hashed as binary32 bytes.
std::string golden_digest(const Patch& patch) {
  auto host = host_for(patch, 4);
  // The compile failure is already recorded, and the empty string cannot equal a digest, so the
  // comparison fails as well.
  if (!host) return {};
  host->note_on(60, 0.0f, 0.8f);
  const Rendered first = render_frames(*host, 72000);
  host->note_off(60);
  const Rendered tail = render_frames(*host, 24000);
  std::vector<float> interleaved;
  // The held part comes before the tail and each frame gives left and then right: L0, R0, L1, R1.
  // The recorded digests depend on this order.
  for (const Rendered* part : {&first, &tail}) {
    for (std::size_t i = 0; i < part->left.size(); ++i) {
      interleaved.push_back(part->left[i]);
      interleaved.push_back(part->right[i]);
    }
  }
  // 96000 frames x 2 channels x 4 bytes = 768000 bytes.
  std::vector<std::uint8_t> bytes(interleaved.size() * sizeof(float));
  // Copies the floats as they lie in memory, so the digest depends on the exact bits of each
  // sample and on the machine's byte order.
  std::memcpy(bytes.data(), interleaved.data(), bytes.size());
  return digest::to_hex(digest::sha256(bytes));
}

TEST(ModularHostGolden, BasePresetAndFixtureRenderTheRecordedOutput) {
  // There is no tolerance: one differing bit in one sample gives another digest. A change to the
  // kernels, the preset or the order of arithmetic shows up here even when it cannot be heard.
  EXPECT_EQ(golden_digest(build_preset_modular_warm_poly()),
            "5324183e066027d280c3d1d9d6b3b2f279734f735779507131137c3dfbd0717b");
  EXPECT_EQ(golden_digest(test::fixture_patch()),
            "e4048825f869f22cca23e2a1dc269b765004e04afe6430d0db2d3de675714eea");
}

// The modular voice adds nothing to the kernels it runs: one fixture voice
// is the hand-written loop sample for sample, through attack, decay,
// sustain and release, with saturation on and off.
TEST(ModularHostGolden, OneFixtureVoiceIsTheDirectLoop) {
  for (const float saturation : {1.0f, 0.0f}) {
    Patch patch = test::fixture_patch();
    auto host = host_for(patch, 1);
    ASSERT_TRUE(host);
    // Set before the note starts, because a start snaps the controls to the pushed targets. The
    // ladder then has this saturation from the first frame, as the direct loop does.
    ASSERT_TRUE(host->set_parameter({2, ParameterId::fixed(ParameterKind::Saturation)},
                                    ParameterValue::binary32(saturation)));
    host->note_on(57, 0.0f, 0.8f);
    // Takes the same rate, voice configuration, key, velocity and saturation as the host. Key 57
    // is 440 x 2^(-12/12) = 220 Hz, and velocity 0.8 at amount 1 scales the level by 0.64.
    test::DirectVoice direct = test::direct_voice_start(kRate, patch.voice, 57, 0.8f, saturation);
    // Half a second goes well past the 5 ms attack and 150 ms decay, so the held part reaches the
    // sustain level.
    const Rendered held = render_frames(*host, 24000);
    host->note_off(57);
    const Rendered released = render_frames(*host, 4800);
    std::vector<float> expected;
    for (std::size_t i = 0; i < 24000; ++i) expected.push_back(direct_voice_next(direct));
    // Must come after exactly as many direct frames as the host rendered before its note-off. One
    // frame more or less would shift the release and make the rest differ.
    envelope_enter_release(direct.envelope);
    // 100 ms of a 250 ms release, so the comparison ends while the voice is still fading.
    for (std::size_t i = 0; i < 4800; ++i) expected.push_back(direct_voice_next(direct));
    std::vector<float> left = held.left, right = held.right;
    left.insert(left.end(), released.left.begin(), released.left.end());
    right.insert(right.end(), released.right.begin(), released.right.end());
    ASSERT_EQ(left.size(), expected.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The comparison is exact, and both channels are held to the one expected sample. A NaN also
      // counts as differing, since it is unequal to everything.
      if (left[i] != expected[i] || right[i] != expected[i]) {
        // Only the first differing frame is printed, which is where to start looking. The rest are
        // just counted.
        if (differing++ == 0) {
          ADD_FAILURE() << "saturation " << saturation << ": frame " << i << " is " << left[i]
                        << ", " << right[i] << " not " << expected[i];
        }
      }
    }
    EXPECT_EQ(differing, 0u) << "saturation " << saturation;
    // Rules out a match between two silent signals.
    EXPECT_NE(expected[1000], 0.0f);
  }
}

// --- Mono play ---------------------------------------------------------------

std::unique_ptr<ModularHostInstrument> mono_host(const MonoConfig& config) {
  // Uses the fixture's sound with the given mono options. Eight voices are requested, but a
  // monophonic host plays its single voice from the mono slot.
  Patch patch = test::fixture_patch();
  patch.play_mode.mode = PlayMode::Monophonic{config};
  return host_for(patch, 8);
}

TEST(ModularHostMono, PlaysOneVoiceThroughTheSlot) {
  auto host = mono_host(default_mono_config());
  ASSERT_TRUE(host);
  const mono::MonoVoiceSlot* slot = host->mono_slot();
  ASSERT_NE(slot, nullptr);
  // Mono play has no pool, so code that inspects voices has to ask mono_slot() first. Calling
  // pool() here is an internal error and not an empty result.
  EXPECT_THAT([&] { host->pool(); }, veltrane::test::ThrowsInternalError(
                                         "a host in mono play keeps its voice in the mono slot"));
  EXPECT_TRUE(host->is_idle());
  EXPECT_FALSE(host->mono_voice_sounding());

  host->note_on(60, 0.0f, 0.8f);
  host->note_on(130, 0.0f, 0.8f);
  EXPECT_EQ(slot->current(), HeldKeyIdentity::key(127));
  EXPECT_EQ(host->active_voices(), 1u);
  EXPECT_TRUE(host->mono_voice_sounding());
  EXPECT_TRUE(host->is_key_sounding(200));
  // Key 60 is still held but no longer heard, and the query concerns the sounding key alone.
  EXPECT_FALSE(host->is_key_sounding(60));
  // 140 is clamped to 127 like the start at 130, so it releases the current key and the slot falls
  // back to 60.
  host->note_off(140);
  EXPECT_EQ(slot->current(), HeldKeyIdentity::key(60)) << "back to the key still held";

  EXPECT_TRUE(host->identified_note({IdentifiedNoteEvent::On{NoteStart{5, 64, 0.0f, 1.0f, {}}}}));
  EXPECT_EQ(slot->current(), HeldKeyIdentity::note(5));
  EXPECT_TRUE(host->is_note_id_active(5));
  // A key still down wins over a note only its hold group keeps.
  EXPECT_TRUE(host->identified_note({IdentifiedNoteEvent::KeyUp{5, HoldGroup{1}}}));
  EXPECT_EQ(slot->current(), HeldKeyIdentity::key(60));
  // Key 60 is down and note 5 is kept by its hold group, so both count as held although only key
  // 60 plays.
  EXPECT_EQ(slot->held_keys().size(), 2u);
  EXPECT_TRUE(host->is_note_id_active(5));
  // Lifting the group removes the last thing keeping note 5, and its id is forgotten with it.
  EXPECT_TRUE(host->identified_note({IdentifiedNoteEvent::LiftHold{1}}));
  EXPECT_EQ(slot->held_keys().size(), 1u);
  EXPECT_FALSE(host->is_note_id_active(5));

  host->set_sustain_pedal(true);
  EXPECT_TRUE(slot->sustain());
  // In mono play this also lifts the pedal and empties the held keys. Otherwise key 60 would keep
  // the voice playing.
  host->all_notes_off();
  EXPECT_FALSE(slot->sustain());
  EXPECT_EQ(slot->held_keys().size(), 0u);
  EXPECT_FALSE(slot->is_playing());

  host->reset_voices();
  EXPECT_TRUE(host->is_idle());
  EXPECT_EQ(slot->current(), std::nullopt);
}

TEST(ModularHostMono, UnmappedKeysNeverReachTheSlot) {
  Patch patch = test::fixture_with_unmapped_key();
  patch.play_mode.mode = PlayMode::Monophonic{default_mono_config()};
  auto host = host_for(patch);
  ASSERT_TRUE(host);
  host->note_on(61, 0.0f, 1.0f);
  // The unmapped key must not be remembered either, or the slot could fall back to it when another
  // key is released.
  EXPECT_EQ(host->mono_slot()->held_keys().size(), 0u);
  EXPECT_FALSE(host->identified_note({IdentifiedNoteEvent::On{NoteStart{1, 61, 0.0f, 1.0f, {}}}}));
  EXPECT_TRUE(host->is_idle());
}

TEST(ModularHostMono, MonoOptionsReachTheSlotAndPolyphonicPlayIsRefused) {
  auto host = mono_host(default_mono_config());
  ASSERT_TRUE(host);
  host->note_on(60, 0.0f, 0.8f);
  host->note_on(67, 0.0f, 0.8f);
  EXPECT_EQ(host->mono_slot()->current_key(), 67);

  MonoConfig lowest = default_mono_config();
  lowest.priority = NotePriority::LowestKey;
  // The options take effect at once: both keys are held, so the slot moves from 67 to 60 without a
  // new note event.
  EXPECT_TRUE(host->apply_modular_update(lowest));
  EXPECT_EQ(host->mono_slot()->config(), lowest);
  EXPECT_EQ(host->mono_slot()->current_key(), 60) << "the new priority chooses again";

  GlobalControlState poly = *host->global_controls();
  poly.play_mode.mode = PlayMode::Polyphonic{};
  // The mirror of the refusal on a polyphonic host. The slot's options set above must survive it.
  EXPECT_FALSE(host->apply_global_controls(poly));
  EXPECT_EQ(host->mono_slot()->config(), lowest);
}

TEST(ModularHostMono, TheAudioThreadPathsAllocateNothing) {
  auto host = mono_host(default_mono_config());
  ASSERT_TRUE(host);
  std::array<float, 256> left{}, right{};
  // Prepared before the scope opens, so that only applying the options is measured.
  MonoConfig lowest = default_mono_config();
  lowest.priority = NotePriority::LowestKey;
  veltrane::test::RealTimeScope real_time;
  host->note_on(60, 0.0f, 0.8f);
  host->render(left, right);
  host->set_sustain_pedal(true);
  host->note_on(64, 0.0f, 0.8f);
  // Released under the pedal while key 64 is also down, so the slot has a sustained key to keep
  // track of.
  host->note_off(60);
  // This form of start carries channel expression along with the note. The next two calls then
  // change the channel's and the note's own expression for the same id.
  host->identified_note({IdentifiedNoteEvent::OnChannel{NoteStart{2, 67, 0.0f, 1.0f, {}}, {}}});
  host->identified_note({IdentifiedNoteEvent::ChannelExpression{2, {0.5f, 0.5f, 0.0f, 0.0f}}});
  host->identified_note({IdentifiedNoteEvent::Expression{2, {0.5f, 0.5f, 0.0f, 0.0f}}});
  host->set_channel_expression({1.0f, 0.0f, 0.0f, 0.0f});
  // Changing the priority with several keys held makes the slot choose its key again, and this too
  // must work without allocating.
  host->apply_modular_update(lowest);
  host->render(left, right);
  host->set_sustain_pedal(false);
  host->all_sound_off();
  host->render(left, right);
  host->reset_voices();
}

}  // namespace
}  // namespace veltrane::synth
