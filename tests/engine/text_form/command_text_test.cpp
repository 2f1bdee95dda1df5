/*
 * Pins down the exact text that engine commands, MIDI routings, render qualities and probe
 * requests are written as, and the rules by which lists of timed commands are compared and copied.
 * Small builder functions wrap a payload into a command with a fixed track or input, so the tables
 * show only what varies. A last group turns raw MIDI bytes into commands and checks them through
 * the same text form, so a change to that form shows up there as well.
 */
#include "engine/text_form/command_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace veltrane::engine {
namespace {

namespace c = synth::engine_command;
using midi::MidiChannelMessage;
using midi::MidiInputMessage;
using synth::EngineCommand;
using synth::IdentifiedNoteEvent;
using synth::NoteCommand;

// Pairs a command with its full expected text. The comparison is exact, so spacing, field order
// and number format all count.
struct TextCase {
  EngineCommand command;
  std::string text;
};

// Track 0 here and track 2 in identified() appear literally in the expected texts, so changing
// either number means changing those texts.
EngineCommand note(NoteCommand command) { return c::Note{0, command}; }
// Takes its parameter type from the member itself, so any alternative of the event converts
// without being named here. The event ends up three levels deep: Note, then NoteCommand, then
// IdentifiedNoteEvent.
EngineCommand identified(decltype(IdentifiedNoteEvent::event) event) {
  return c::Note{2, NoteCommand{IdentifiedNoteEvent{event}}};
}
EngineCommand channel(MidiChannelMessage message) { return c::Midi{0, MidiInputMessage{message}}; }

// Must stay in step with kStartText below, which spells out the same values. Whole floats keep a
// decimal part in the text, as in 2.0 and 1.0.
const synth::NoteStart kStart{7, 64, -3.5f, 0.25f, synth::Expression{2.0f, 0.5f, 0.0f, 1.0f}};
constexpr const char* kStartText =
    "NoteStart { id: NoteId(7), pitch: 64, detune_cents: -3.5, velocity: 0.25, expression: "
    "Expression { pitch_bend_semitones: 2.0, pressure: 0.5, mod_wheel: 0.0, timbre: 1.0 } }";

TEST(EngineCommandText, ExamplesAndEveryVariant) {
  using M = MidiChannelMessage;
  using E = IdentifiedNoteEvent;
  // Held as std::string because the table joins it with literals by +, which two plain character
  // pointers do not support.
  const std::string start = kStartText;
  const std::string flat_expression =
      "Expression { pitch_bend_semitones: -1.0, pressure: 0.0, mod_wheel: 0.5, timbre: 0.0 }";
  // Its four fields differ from those of kStart, so the OnChannel case would show a swap of the
  // start's own expression and the channel's.
  const synth::Expression expression{-1.0f, 0.0f, 0.5f, 0.0f};
  // The numbers are picked for their format. A float is written with the short digits that
  // identify it, so 0.8f gives 0.8 and not 0.800000012. Very small and very large values switch to
  // an exponent, as in 1e-5 and 2e16. The seek frame is the largest 64-bit unsigned value, which a
  // detour through a signed or floating type would spoil. Optional values show as None or
  // Some(...), and variants without payload as a bare name.
  const std::vector<TextCase> cases = {
      // Examples of the text form.
      {note(NoteCommand{NoteCommand::NoteOn{60, 0.0f, 0.8f}}),
       "Note { track: 0, command: NoteOn { pitch: 60, detune_cents: 0.0, velocity: 0.8 } }"},
      {channel(M{M::ControlChange{0, 64, 127}}),
       "Midi { input: 0, event: Channel(ControlChange { channel: 0, controller: 64, value: 127 "
       "}) }"},
      {synth::TransportCommand{synth::TransportCommand::SetLoop{synth::LoopRegion{0, 96000}}},
       "Transport(SetLoop { region: Some(LoopRegion { start_frame: 0, end_frame: 96000 }) })"},
      {c::EffectReset{synth::EffectBus{synth::EffectBus::Track{1}}},
       "EffectReset { bus: Track(1) }"},
      // Every command.
      {c::Nop{}, "Nop"},
      {c::ResetMpeInput{3}, "ResetMpeInput { input: 3 }"},
      {c::Params{4, synth::PianoConfig{}},
       "Params { track: 4, params: Piano(PianoConfig { brightness: 0.0, hammer_hardness: 0.0, "
       "resonance: 0.0, stereo_width: 0.0, damper_release_ms: 0.0, tune_cents: 0.0, gain: 0.0 "
       "}) }"},
      {c::TrackGain{1, 1.0f}, "TrackGain { track: 1, gain: 1.0 }"},
      {c::TrackGain{1, 1e-5f}, "TrackGain { track: 1, gain: 1e-5 }"},
      {c::TrackGain{1, 2e16f}, "TrackGain { track: 1, gain: 2e16 }"},
      {c::MasterGain{0.5f}, "MasterGain { gain: 0.5 }"},
      {c::TrackMute{255, true}, "TrackMute { track: 255, muted: true }"},
      {synth::TransportCommand{synth::TransportCommand::Play{}}, "Transport(Play)"},
      {synth::TransportCommand{synth::TransportCommand::Stop{}}, "Transport(Stop)"},
      {synth::TransportCommand{synth::TransportCommand::Seek{18446744073709551615ull}},
       "Transport(Seek { frame: 18446744073709551615 })"},
      {synth::TransportCommand{synth::TransportCommand::SetLoop{}},
       "Transport(SetLoop { region: None })"},
      {synth::MusicalTime{std::nullopt, std::nullopt, false},
       "MusicalTime(MusicalTime { quarter_notes: None, tempo_bpm: None, playing: false })"},
      {synth::MusicalTime{16.5, 120.0, true},
       "MusicalTime(MusicalTime { quarter_notes: Some(16.5), tempo_bpm: Some(120.0), playing: "
       "true })"},
      {c::EffectParameter{synth::EffectBus{synth::EffectBus::Master{}},
                          fx::EffectParameterKey{9, fx::EffectParameterId::DelayMs}, 0.1},
       "EffectParameter { bus: Master, key: EffectParameterKey { node: EffectNodeId(9), "
       "parameter: delay_ms }, value: 0.1 }"},
      {c::EffectReset{synth::EffectBus{synth::EffectBus::Master{}}}, "EffectReset { bus: Master }"},
      // Every MIDI event and channel message.
      {channel(M{M::NoteOff{1, 60, 0}}),
       "Midi { input: 0, event: Channel(NoteOff { channel: 1, pitch: 60, velocity: 0 }) }"},
      {channel(M{M::NoteOn{15, 127, 1}}),
       "Midi { input: 0, event: Channel(NoteOn { channel: 15, pitch: 127, velocity: 1 }) }"},
      {channel(M{M::PolyPressure{2, 61, 33}}),
       "Midi { input: 0, event: Channel(PolyPressure { channel: 2, pitch: 61, pressure: 33 }) }"},
      {channel(M{M::ProgramChange{3, 5}}),
       "Midi { input: 0, event: Channel(ProgramChange { channel: 3, program: 5 }) }"},
      {channel(M{M::ChannelPressure{4, 90}}),
       "Midi { input: 0, event: Channel(ChannelPressure { channel: 4, pressure: 90 }) }"},
      {channel(M{M::PitchBend{5, 16383}}),
       "Midi { input: 0, event: Channel(PitchBend { channel: 5, value: 16383 }) }"},
      {c::Midi{1, MidiInputMessage{midi::MidiRealtime::TimingClock}},
       "Midi { input: 1, event: Realtime(TimingClock) }"},
      {c::Midi{1, MidiInputMessage{midi::MidiRealtime::Start}},
       "Midi { input: 1, event: Realtime(Start) }"},
      {c::Midi{1, MidiInputMessage{midi::MidiRealtime::Continue}},
       "Midi { input: 1, event: Realtime(Continue) }"},
      {c::Midi{1, MidiInputMessage{midi::MidiRealtime::Stop}},
       "Midi { input: 1, event: Realtime(Stop) }"},
      {c::Midi{1, MidiInputMessage{midi::MidiRealtime::ActiveSensing}},
       "Midi { input: 1, event: Realtime(ActiveSensing) }"},
      {c::Midi{1, MidiInputMessage{midi::MidiRealtime::Reset}},
       "Midi { input: 1, event: Realtime(Reset) }"},
      {c::Midi{1, MidiInputMessage{midi::MidiSongPosition{272}}},
       "Midi { input: 1, event: SongPosition { sixteenth_notes: 272 } }"},
      // Every note command.
      {note(NoteCommand{NoteCommand::NoteOff{60}}),
       "Note { track: 0, command: NoteOff { pitch: 60 } }"},
      {note(NoteCommand{NoteCommand::SustainPedal{true}}),
       "Note { track: 0, command: SustainPedal { down: true } }"},
      {note(NoteCommand{NoteCommand::AllNotesOff{}}), "Note { track: 0, command: AllNotesOff }"},
      {note(NoteCommand{NoteCommand::AllSoundOff{}}), "Note { track: 0, command: AllSoundOff }"},
      // Every identified note event.
      {identified(E::On{kStart}), "Note { track: 2, command: Identified(On(" + start + ")) }"},
      {identified(E::Off{7}), "Note { track: 2, command: Identified(Off(NoteId(7))) }"},
      {identified(E::Expression{7, expression}),
       "Note { track: 2, command: Identified(Expression { id: NoteId(7), value: " +
           flat_expression + " }) }"},
      {identified(E::OnChannel{kStart, expression}),
       "Note { track: 2, command: Identified(OnChannel { start: " + start +
           ", channel: " + flat_expression + " }) }"},
      {identified(E::ChannelExpression{8, expression}),
       "Note { track: 2, command: Identified(ChannelExpression { id: NoteId(8), value: " +
           flat_expression + " }) }"},
      {identified(E::KeyUp{9, std::nullopt}),
       "Note { track: 2, command: Identified(KeyUp { id: NoteId(9), hold: None }) }"},
      {identified(E::KeyUp{9, synth::HoldGroup{2}}),
       "Note { track: 2, command: Identified(KeyUp { id: NoteId(9), hold: Some(HoldGroup(2)) }) "
       "}"},
      {identified(E::LiftHold{2}),
       "Note { track: 2, command: Identified(LiftHold(HoldGroup(2))) }"},
  };
  // Inside this loop the name c means the table entry and hides the namespace alias c used to
  // build the table.
  for (const TextCase& c : cases) {
    EXPECT_EQ(text_form(c.command), c.text);
  }
}

// Covers records that are not engine commands but go through the same text_form overload set.
TEST(EngineCommandText, OtherRecordsOfAcceptanceOutput) {
  EXPECT_EQ(text_form(synth::RenderQuality::X1), "X1");
  EXPECT_EQ(text_form(synth::RenderQuality::X2), "X2");
  EXPECT_EQ(text_form(synth::RenderQuality::X4), "X4");

  // Disabled drops both numbers, although 3 and 4 are set. One-channel routing writes only the
  // first, 9, and only Mpe writes both.
  EXPECT_EQ(text_form(MidiRouting{MidiRoutingMode::Disabled, 3, 4}), "Disabled");
  EXPECT_EQ(text_form(MidiRouting{MidiRoutingMode::OneChannel, 9, 0}), "Channel(9)");
  EXPECT_EQ(text_form(MidiRouting{MidiRoutingMode::Mpe, 6, 5}), "Mpe { lower: 6, upper: 5 }");

  using P = synth::ProbeTarget;
  // The voice is left at its default here, and the first expectation requires that to read as
  // Newest.
  synth::ProbeRequest request;
  // Targets 0 and 2 are set and 1 is skipped on purpose: an empty place must be written as None
  // where it stands, not left out, so that a position in the text equals the target's index. The
  // list has eight places, so five more None follow.
  request.targets[0] = P{P::NodeOutput{3, 1}};
  request.targets[2] = P{P::Parameter{
      synth::ParameterKey{4, synth::ParameterId::member(synth::ParameterKind::PartialRatio, 0)}}};
  const std::string taps =
      "taps: [Some(Output { node: NodeId(3), port: 1 }), None, Some(Parameter(ParameterKey { "
      "node: NodeId(4), parameter: PartialRatio(0) })), None, None, None, None, None]";
  EXPECT_EQ(text_form(request), "ProbeRequest { voice: Newest, " + taps + " }");

  using V = synth::VoiceProbe;
  const struct {
    V voice;
    const char* text;
  } voices[] = {
      {V{V::Newest{}}, "Newest"},
      {V{V::Slot{5}}, "Slot(5)"},
      {V{V::Identified{42}}, "Identified(NoteId(42))"},
  };
  // Reuses one request and replaces only its voice, so the taps part must come out identical each
  // time.
  for (const auto& v : voices) {
    request.voice = v.voice;
    EXPECT_EQ(text_form(request),
              "ProbeRequest { voice: " + std::string(v.text) + ", " + taps + " }");
  }
}

TimedEngineCommand timed(EngineCommand command, std::uint64_t frame, std::uint64_t order) {
  return TimedEngineCommand{command, frame, order};
}

// Pitch 60 and the default detune stay fixed, so cases that differ in velocity or detune differ in
// nothing else.
EngineCommand note_on(float velocity, float detune = 0.0f) {
  return note(NoteCommand{NoteCommand::NoteOn{60, detune, velocity}});
}

// Builds a change on track 0 for node 3, so two commands made here differ at most in parameter id
// and value.
EngineCommand parameter(synth::ParameterId id, float value) {
  return c::Params{0, synth::ModularParamChange{synth::ParameterChange{{3, id}, value}}};
}

// Equality follows the meaning of the fields, not their bytes. NaN makes even an identical entry
// unequal, while 0.0 and -0.0 count as equal; a memcmp would get both of these wrong.
TEST(TimedCommandLists, CompareByValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using K = synth::ParameterKind;
  const auto fixed = synth::ParameterId::fixed(K::Cutoff);
  // A fixed kind ignores whatever its index byte holds; a family member does not.
  const synth::ParameterId fixed_other_index{K::Cutoff, 7};
  const auto member0 = synth::ParameterId::member(K::PartialRatio, 0);
  const auto member1 = synth::ParameterId::member(K::PartialRatio, 1);
  // Apart from the first two rows and the two that expect equality despite different bytes, a row
  // differs in one respect, named in why. The optional-place row puts 1.0 once in the quarter
  // notes and once in the tempo, so comparing only the values present would wrongly match. The
  // variant row pairs commands of different kinds at the same frame and order.
  const struct {
    std::vector<TimedEngineCommand> a;
    std::vector<TimedEngineCommand> b;
    bool equal;
    const char* why;
  } cases[] = {
      {{}, {}, true, "empty lists"},
      {{timed(note_on(0.5f), 10, 0)}, {timed(note_on(0.5f), 10, 0)}, true, "same entry"},
      {{timed(note_on(nan), 10, 0)}, {timed(note_on(nan), 10, 0)}, false, "NaN velocity"},
      {{timed(note_on(0.5f, 0.0f), 1, 0)},
       {timed(note_on(0.5f, -0.0f), 1, 0)},
       true,
       "signed zero"},
      {{timed(note_on(0.5f), 10, 0)}, {timed(note_on(0.5f), 11, 0)}, false, "frame"},
      {{timed(note_on(0.5f), 10, 0)}, {timed(note_on(0.5f), 10, 1)}, false, "order"},
      {{timed(note_on(0.5f), 10, 0)}, {timed(note_on(0.25f), 10, 0)}, false, "velocity"},
      {{timed(note_on(0.5f), 10, 0)}, {}, false, "length"},
      {{timed(c::Nop{}, 0, 0)}, {timed(c::MasterGain{0.0f}, 0, 0)}, false, "variant"},
      {{timed(parameter(fixed, 1.0f), 0, 0)},
       {timed(parameter(fixed_other_index, 1.0f), 0, 0)},
       true,
       "fixed kind, index ignored"},
      {{timed(parameter(member0, 1.0f), 0, 0)},
       {timed(parameter(member1, 1.0f), 0, 0)},
       false,
       "member index"},
      {{timed(c::TrackMute{1, true}, 0, 0)},
       {timed(c::TrackMute{1, false}, 0, 0)},
       false,
       "truth value"},
      {{timed(synth::MusicalTime{1.0, std::nullopt, true}, 0, 0)},
       {timed(synth::MusicalTime{std::nullopt, 1.0, true}, 0, 0)},
       false,
       "optional place"},
  };
  // Both directions are compared, because the length row could pass one way and read past the
  // shorter list the other way.
  for (const auto& c : cases) {
    EXPECT_EQ(timed_command_lists_equal(c.a, c.b), c.equal) << c.why;
    EXPECT_EQ(timed_command_lists_equal(c.b, c.a), c.equal) << c.why;
  }
}

// The list mixes four kinds of command, and two of them share frame 64 with orders 1 and 2, so
// losing the order value would be noticed.
TEST(TimedCommandLists, ACopyEqualsItsOriginal) {
  const std::vector<TimedEngineCommand> original = {
      timed(note_on(0.8f), 0, 0),
      timed(channel(MidiChannelMessage{MidiChannelMessage::PitchBend{1, 8192}}), 64, 1),
      timed(synth::MusicalTime{2.0, 90.0, true}, 64, 2),
      timed(parameter(synth::ParameterId::fixed(synth::ParameterKind::Cutoff), 1200.0f), 128, 3),
  };
  const std::vector<TimedEngineCommand> copy = copy_timed_command_list(original);
  // Must come before the loop, which indexes both lists up to the size of the copy.
  ASSERT_EQ(copy.size(), original.size());
  EXPECT_TRUE(timed_command_lists_equal(copy, original));
  // Compares the entries once more by text, frame and order, so the test does not lean on
  // timed_command_lists_equal alone. A fault common to copying and comparing would still show
  // here.
  for (std::size_t i = 0; i < copy.size(); ++i) {
    EXPECT_EQ(text_form(copy[i].command), text_form(original[i].command));
    EXPECT_EQ(copy[i].frame, original[i].frame);
    EXPECT_EQ(copy[i].order, original[i].order);
  }
}

// In a status byte the high four bits give the kind and the low four the channel. So 0x91 is a
// note-on for channel 1, counted from zero, and 0x9E one for channel 14. The data bytes 0x43 and
// 0x64 then read as pitch 67 and velocity 100.
TEST(FixtureMidiCommands, RawBytesBecomeMidiCommandsOnInputZero) {
  const auto commands =
      fixture_midi_commands({{{0x91, 0x43, 0x64}, {0x9E, 0x48, 0x5A}, {0xE1, 0x05, 0x46}}});
  EXPECT_EQ(text_form(commands[0]),
            "Midi { input: 0, event: Channel(NoteOn { channel: 1, pitch: 67, velocity: 100 }) }");
  EXPECT_EQ(text_form(commands[1]),
            "Midi { input: 0, event: Channel(NoteOn { channel: 14, pitch: 72, velocity: 90 }) }");
  // 70 * 128 + 5.
  EXPECT_EQ(text_form(commands[2]),
            "Midi { input: 0, event: Channel(PitchBend { channel: 1, value: 8965 }) }");
  // One data byte kinds ignore the third byte.
  EXPECT_EQ(text_form(midi_bytes_to_engine_command(0xC2, 0x05, 0x00)),
            "Midi { input: 0, event: Channel(ProgramChange { channel: 2, program: 5 }) }");
  // MIDI data bytes have seven bits, so 0x80, which is 128, is no valid pitch. The conversion must
  // throw rather than mask it down to 0.
  EXPECT_THROW(midi_bytes_to_engine_command(0x90, 0x80, 0x10), std::exception);
}

}  // namespace
}  // namespace veltrane::engine
