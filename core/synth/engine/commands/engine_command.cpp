/*
 * Turns engine commands into compact binary records and back, one byte at a time through a shared
 * buffer or cursor. A record opens with a command tag, and nested variants such as MIDI messages,
 * note events and transport actions add a tag of their own before their fields. Writers dispatch
 * with std::visit, while readers take the tag, switch on it and rebuild the same alternative. The
 * two sides share no schema, so field order, tag numbers and upper bounds have to be changed
 * together. The first field that fails ends the call and its error travels up unchanged.
 */
#include "core/synth/engine/commands/engine_command.hpp"

#include <bit>
#include <initializer_list>
#include <type_traits>

#include "core/base/overloaded.hpp"
#include "core/binary/codec_try.hpp"
#include "core/synth/instruments/settings/settings_records.hpp"

// GCC 12 at -O2 reports the unused storage of empty optionals and inactive
// variant alternatives, copied whole into results, as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace veltrane::synth {

using namespace binary;

// Rings and the command recorder copy commands bit for bit.
static_assert(std::is_trivially_copyable_v<EngineCommand>);

namespace {

using base::Overloaded;

// Numbers stored as the first byte of a record, counted from Nop = 0 to MusicalTime = 11. They are
// separate from the variant index: MusicalTime is alternative 9 of EngineCommand but tag 11 here,
// while EffectParameter is 10 there and 9 here. Inserting or reordering entries would make
// existing records decode as other commands, so a new tag belongs at the end, together with a new
// bound in read_engine_command.
enum class CommandTag : std::uint8_t {
  Nop,
  Midi,
  ResetMpeInput,
  Note,
  Params,
  TrackGain,
  MasterGain,
  TrackMute,
  Transport,
  EffectParameter,
  EffectReset,
  MusicalTime,
};

// Narrows a variant index to one byte. Because callers pass index() directly, the declaration
// order of those variants is part of the stored format, and moving an alternative changes what old
// records mean.
CodecStatus put_tag(DocumentBuffer& out, std::size_t tag) {
  return binary_put_u8(out, static_cast<std::uint8_t>(tag));
}

// Writes the bytes in list order and stops at the first failure. Bytes that were already put stay
// in the buffer, since nothing here rolls them back.
CodecStatus put_bytes(DocumentBuffer& out, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) VT_CODEC_TRY(binary_put_u8(out, byte));
  return {};
}

// A channel message gets two tags, the event kind and then the message kind, while the other two
// kinds get one. A NoteOn on channel 0 with pitch 60 and velocity 100 has to come out as 0 1 0 60
// 100 for read_midi_event to rebuild it.
CodecStatus write_midi_event(const MidiEvent& event, DocumentBuffer& out) {
  VT_CODEC_TRY(put_tag(out, event.event.index()));
  return std::visit(Overloaded{
                        [&](const MidiChannelMessage& channel) -> CodecStatus {
                          VT_CODEC_TRY(put_tag(out, channel.message.index()));
                          using M = MidiChannelMessage;
                          return std::visit(
                              Overloaded{
                                  [&](const M::NoteOff& m) {
                                    return put_bytes(out, {m.channel, m.pitch, m.velocity});
                                  },
                                  [&](const M::NoteOn& m) {
                                    return put_bytes(out, {m.channel, m.pitch, m.velocity});
                                  },
                                  [&](const M::PolyPressure& m) {
                                    return put_bytes(out, {m.channel, m.pitch, m.pressure});
                                  },
                                  [&](const M::ControlChange& m) {
                                    return put_bytes(out, {m.channel, m.controller, m.value});
                                  },
                                  [&](const M::ProgramChange& m) {
                                    return put_bytes(out, {m.channel, m.program});
                                  },
                                  [&](const M::ChannelPressure& m) {
                                    return put_bytes(out, {m.channel, m.pressure});
                                  },
                                  [&](const M::PitchBend& m) -> CodecStatus {
                                    // The bend value is wider than a byte, so it cannot go through
                                    // put_bytes like the other messages.
                                    VT_CODEC_TRY(binary_put_u8(out, m.channel));
                                    return binary_put_i16(out, m.value);
                                  },
                              },
                              channel.message);
                        },
                        [&](MidiRealtime realtime) {
                          // The enumerator's numeric value is the stored byte, and the reader
                          // accepts 0 to 5, so renumbering MidiRealtime would alter the format.
                          return binary_put_u8(out, static_cast<std::uint8_t>(realtime));
                        },
                        [&](const MidiSongPosition& position) {
                          return binary_put_i16(out, position.sixteenth_notes);
                        },
                    },
                    event.event);
}

CodecResult<MidiEvent> read_midi_event(DocumentCursor& in) noexcept {
  // The second argument is the highest accepted value, not a count: 2 admits the three kinds 0, 1
  // and 2.
  VT_CODEC_TAKE(const std::uint8_t kind, binary_take_enum(in, 2));
  if (kind == 1) {
    VT_CODEC_TAKE(const std::uint8_t realtime, binary_take_enum(in, 5));
    return MidiEvent{static_cast<MidiRealtime>(realtime)};
  }
  if (kind == 2) {
    VT_CODEC_TAKE(const std::uint16_t sixteenths, binary_take_i16(in));
    return MidiEvent{MidiSongPosition{sixteenths}};
  }
  using M = MidiChannelMessage;
  VT_CODEC_TAKE(const std::uint8_t message, binary_take_enum(in, 6));
  VT_CODEC_TAKE(const std::uint8_t channel, binary_take_u8(in));
  // PitchBend has to leave before the shared path below, which would take its 16-bit value as
  // separate data bytes.
  if (message == 6) {
    VT_CODEC_TAKE(const std::uint16_t value, binary_take_i16(in));
    return MidiEvent{M{M::PitchBend{channel, value}}};
  }
  // The remaining messages all have at least one data byte. Kinds 4 and 5 end after it, so they
  // return before the second byte is taken; reading it for them would swallow the first byte of
  // whatever follows in the stream.
  VT_CODEC_TAKE(const std::uint8_t first, binary_take_u8(in));
  switch (message) {
    case 4:
      return MidiEvent{M{M::ProgramChange{channel, first}}};
    case 5:
      return MidiEvent{M{M::ChannelPressure{channel, first}}};
    default:
      break;
  }
  VT_CODEC_TAKE(const std::uint8_t second, binary_take_u8(in));
  switch (message) {
    case 0:
      return MidiEvent{M{M::NoteOff{channel, first, second}}};
    case 1:
      return MidiEvent{M{M::NoteOn{channel, first, second}}};
    case 2:
      return MidiEvent{M{M::PolyPressure{channel, first, second}}};
    // Only ControlChange, kind 3, can arrive here: 4, 5 and 6 have returned already and the bound
    // on the tag rules out larger values.
    default:
      return MidiEvent{M{M::ControlChange{channel, first, second}}};
  }
}

// Shared by the On and OnChannel events, so a change to this layout affects both records. The
// expression goes last, in the encoding that write_expression defines.
CodecStatus write_note_start(const NoteStart& start, DocumentBuffer& out) {
  VT_CODEC_TRY(binary_put_i64(out, start.id));
  VT_CODEC_TRY(binary_put_u8(out, start.pitch));
  VT_CODEC_TRY(binary_put_f32(out, start.detune_cents));
  VT_CODEC_TRY(binary_put_f32(out, start.velocity));
  return write_expression(start.expression, out);
}

// Fills the fields by name in the order write_note_start put them, so the stored order does not
// depend on how NoteStart declares its members.
CodecResult<NoteStart> read_note_start(DocumentCursor& in) noexcept {
  NoteStart start;
  VT_CODEC_TAKE(start.id, binary_take_i64(in));
  VT_CODEC_TAKE(start.pitch, binary_take_u8(in));
  VT_CODEC_TAKE(start.detune_cents, binary_take_f32(in));
  VT_CODEC_TAKE(start.velocity, binary_take_f32(in));
  VT_CODEC_TAKE(start.expression, read_expression(in));
  return start;
}

// The index written here must agree with the case numbers in read_identified, which run from 0 for
// On to 6 for LiftHold. Nearly every alternative starts with a note id, but LiftHold holds only a
// group and no id.
CodecStatus write_identified(const IdentifiedNoteEvent& event, DocumentBuffer& out) {
  using E = IdentifiedNoteEvent;
  VT_CODEC_TRY(put_tag(out, event.event.index()));
  return std::visit(Overloaded{
                        [&](const E::On& e) { return write_note_start(e.start, out); },
                        [&](const E::Off& e) { return binary_put_i64(out, e.id); },
                        [&](const E::Expression& e) -> CodecStatus {
                          VT_CODEC_TRY(binary_put_i64(out, e.id));
                          return write_expression(e.value, out);
                        },
                        [&](const E::OnChannel& e) -> CodecStatus {
                          VT_CODEC_TRY(write_note_start(e.start, out));
                          return write_expression(e.channel, out);
                        },
                        [&](const E::ChannelExpression& e) -> CodecStatus {
                          VT_CODEC_TRY(binary_put_i64(out, e.id));
                          return write_expression(e.value, out);
                        },
                        [&](const E::KeyUp& e) -> CodecStatus {
                          VT_CODEC_TRY(binary_put_i64(out, e.id));
                          // The hold is stored as an optional, which keeps a key-up without a hold
                          // distinct from one that names group 0.
                          return binary_put_option_u8(out, e.hold);
                        },
                        [&](const E::LiftHold& e) { return binary_put_u8(out, e.group); },
                    },
                    event.event);
}

CodecResult<IdentifiedNoteEvent> read_identified(DocumentCursor& in) noexcept {
  using E = IdentifiedNoteEvent;
  VT_CODEC_TAKE(const std::uint8_t kind, binary_take_enum(in, 6));
  switch (kind) {
    case 0: {
      VT_CODEC_TAKE(const NoteStart start, read_note_start(in));
      return E{E::On{start}};
    }
    case 1: {
      VT_CODEC_TAKE(const NoteId id, binary_take_i64(in));
      return E{E::Off{id}};
    }
    // Note expression and channel expression have identical payloads, an id followed by an
    // expression, so the tag alone tells them apart after decoding.
    case 2:
    case 4: {
      VT_CODEC_TAKE(const NoteId id, binary_take_i64(in));
      VT_CODEC_TAKE(const Expression value, read_expression(in));
      if (kind == 2) return E{E::Expression{id, value}};
      return E{E::ChannelExpression{id, value}};
    }
    case 3: {
      VT_CODEC_TAKE(const NoteStart start, read_note_start(in));
      VT_CODEC_TAKE(const Expression channel, read_expression(in));
      return E{E::OnChannel{start, channel}};
    }
    case 5: {
      VT_CODEC_TAKE(const NoteId id, binary_take_i64(in));
      VT_CODEC_TAKE(const std::optional<HoldGroup> hold, binary_take_option_u8(in));
      return E{E::KeyUp{id, hold}};
    }
    // Reached for kind 6 only, as the tag bound is 6 and the cases above cover 0 to 5.
    default: {
      VT_CODEC_TAKE(const HoldGroup group, binary_take_u8(in));
      return E{E::LiftHold{group}};
    }
  }
}

// The leading byte doubles as a tag and a flag: Master is the single byte 0, and track 3 is the
// two bytes 1 3. It is written by hand instead of from the variant index, and read_effect_bus
// takes it back as a bool.
CodecStatus write_effect_bus(const EffectBus& bus, DocumentBuffer& out) {
  if (const auto* track = std::get_if<EffectBus::Track>(&bus.bus)) {
    return put_bytes(out, {1, track->track});
  }
  return binary_put_u8(out, 0);
}

CodecResult<EffectBus> read_effect_bus(DocumentCursor& in) noexcept {
  VT_CODEC_TAKE(const bool is_track, binary_take_bool(in));
  if (!is_track) return EffectBus{EffectBus::Master{}};
  VT_CODEC_TAKE(const std::uint8_t track, binary_take_u8(in));
  return EffectBus{EffectBus::Track{track}};
}

// Stores the bit pattern of the double as an optional 64-bit integer, so the value returns
// exactly, including the sign of zero. A tempo of 120.0 travels as 0x405E000000000000.
CodecStatus put_option_f64(DocumentBuffer& out, const std::optional<double>& value) {
  return binary_put_option_i64(
      out, value ? std::optional{std::bit_cast<std::uint64_t>(*value)} : std::nullopt);
}

// Presence is decided by the optional and not by the bits, so a stored 0.0, whose bits are all
// zero, still comes back as a present value.
CodecResult<std::optional<double>> take_option_f64(DocumentCursor& in) noexcept {
  VT_CODEC_TAKE(const std::optional<std::uint64_t> bits, binary_take_option_i64(in));
  if (!bits) return std::optional<double>{};
  return std::optional<double>{std::bit_cast<double>(*bits)};
}

// Lifts the result for one alternative into a result for the whole variant: an error is passed on
// as it is, and a value is moved into an EngineCommand.
template <typename T>
CodecResult<EngineCommand> as_command(CodecResult<T> value) {
  if (!value) return tl::make_unexpected(value.error());
  return EngineCommand{std::move(*value)};
}

}  // namespace

// The tag is the position in NoteCommand's variant, from 0 for IdentifiedNoteEvent to 5 for
// AllSoundOff. An identified event therefore carries two tags in a row: LiftHold of group 2 is 0 6
// 2. The caller stores the track before this record, as it is not part of a NoteCommand.
CodecStatus write_note_command_record(const NoteCommand& command, DocumentBuffer& out) {
  VT_CODEC_TRY(put_tag(out, command.command.index()));
  return std::visit(
      Overloaded{
          [&](const IdentifiedNoteEvent& e) { return write_identified(e, out); },
          [&](const NoteCommand::NoteOn& c) -> CodecStatus {
            VT_CODEC_TRY(binary_put_u8(out, c.pitch));
            VT_CODEC_TRY(binary_put_f32(out, c.detune_cents));
            return binary_put_f32(out, c.velocity);
          },
          [&](const NoteCommand::NoteOff& c) { return binary_put_u8(out, c.pitch); },
          [&](const NoteCommand::SustainPedal& c) { return binary_put_bool(out, c.down); },
          [](const NoteCommand::AllNotesOff&) -> CodecStatus { return {}; },
          [](const NoteCommand::AllSoundOff&) -> CodecStatus { return {}; },
      },
      command.command);
}

// Mirrors write_note_command_record case by case. A command is built only after its last field was
// read, so a truncated record yields an error and no half-filled value. The cursor is not wound
// back on failure.
CodecResult<NoteCommand> read_note_command_record(DocumentCursor& in) noexcept {
  VT_CODEC_TAKE(const std::uint8_t kind, binary_take_enum(in, 5));
  switch (kind) {
    case 0: {
      VT_CODEC_TAKE(const IdentifiedNoteEvent event, read_identified(in));
      return NoteCommand{event};
    }
    case 1: {
      NoteCommand::NoteOn on;
      VT_CODEC_TAKE(on.pitch, binary_take_u8(in));
      VT_CODEC_TAKE(on.detune_cents, binary_take_f32(in));
      VT_CODEC_TAKE(on.velocity, binary_take_f32(in));
      return NoteCommand{on};
    }
    case 2: {
      VT_CODEC_TAKE(const std::uint8_t pitch, binary_take_u8(in));
      return NoteCommand{NoteCommand::NoteOff{pitch}};
    }
    case 3: {
      VT_CODEC_TAKE(const bool down, binary_take_bool(in));
      return NoteCommand{NoteCommand::SustainPedal{down}};
    }
    // Kinds 4 and 5 have no payload, so the tag byte is the complete record.
    case 4:
      return NoteCommand{NoteCommand::AllNotesOff{}};
    default:
      return NoteCommand{NoteCommand::AllSoundOff{}};
  }
}

// Tags follow the variant order: Play 0, Stop 1, Seek 2, SetLoop 3. The decoding counterpart is
// the Transport case inside read_engine_command, which has to change along with this function.
CodecStatus write_transport_command_record(const TransportCommand& command, DocumentBuffer& out) {
  VT_CODEC_TRY(put_tag(out, command.command.index()));
  return std::visit(
      Overloaded{
          [](const TransportCommand::Play&) -> CodecStatus { return {}; },
          [](const TransportCommand::Stop&) -> CodecStatus { return {}; },
          [&](const TransportCommand::Seek& c) { return binary_put_i64(out, c.frame); },
          [&](const TransportCommand::SetLoop& c) {
            // Both frames are stored as they are, without ordering or checking them. A region from
            // 100 to 50 keeps its numbers and, by the rule on SetLoop, still means no loop when it
            // is read back.
            return binary_put_option_i64_pair(
                out, c.region ? std::optional{U64Pair{c.region->start_frame, c.region->end_frame}}
                              : std::nullopt);
          },
      },
      command.command);
}

// Each branch names its tag explicitly, because the order of EngineCommand does not match the file
// tags. Muting track 2 gives 7 2 1: the tag, the track and the flag. If a later field fails, the
// bytes put before it remain in the buffer, so a failed call can leave a partial record behind.
CodecStatus write_engine_command(const EngineCommand& command, DocumentBuffer& out) {
  namespace ec = engine_command;
  // Takes a CommandTag instead of a number, so a variant index cannot be passed here by mistake.
  const auto tag = [&](CommandTag t) { return binary_put_u8(out, static_cast<std::uint8_t>(t)); };
  return std::visit(
      Overloaded{
          [&](const ec::Nop&) { return tag(CommandTag::Nop); },
          [&](const ec::Midi& c) -> CodecStatus {
            VT_CODEC_TRY(tag(CommandTag::Midi));
            VT_CODEC_TRY(binary_put_u8(out, c.input));
            return write_midi_event(c.event, out);
          },
          [&](const ec::ResetMpeInput& c) -> CodecStatus {
            VT_CODEC_TRY(tag(CommandTag::ResetMpeInput));
            return binary_put_u8(out, c.input);
          },
          [&](const ec::Note& c) -> CodecStatus {
            VT_CODEC_TRY(tag(CommandTag::Note));
            VT_CODEC_TRY(binary_put_u8(out, c.track));
            return write_note_command_record(c.command, out);
          },
          [&](const ec::Params& c) -> CodecStatus {
            VT_CODEC_TRY(tag(CommandTag::Params));
            VT_CODEC_TRY(binary_put_u8(out, c.track));
            // The parameters have an encoding of their own, shared with the settings records, so a
            // change there also changes this command's record.
            return write_nested_control_entry(c.params, out);
          },
          [&](const ec::TrackGain& c) -> CodecStatus {
            VT_CODEC_TRY(tag(CommandTag::TrackGain));
            VT_CODEC_TRY(binary_put_u8(out, c.track));
            return binary_put_f32(out, c.gain);
          },
          [&](const ec::MasterGain& c) -> CodecStatus {
            VT_CODEC_TRY(tag(CommandTag::MasterGain));
            return binary_put_f32(out, c.gain);
          },
          [&](const ec::TrackMute& c) -> CodecStatus {
            VT_CODEC_TRY(tag(CommandTag::TrackMute));
            VT_CODEC_TRY(binary_put_u8(out, c.track));
            return binary_put_bool(out, c.muted);
          },
          [&](const TransportCommand& c) -> CodecStatus {
            VT_CODEC_TRY(tag(CommandTag::Transport));
            return write_transport_command_record(c, out);
          },
          [&](const MusicalTime& c) -> CodecStatus {
            // The variant index of this alternative is 9, which is the file tag of
            // EffectParameter. Writing the index would make the reader decode the musical time as
            // an effect change.
            VT_CODEC_TRY(tag(CommandTag::MusicalTime));
            VT_CODEC_TRY(put_option_f64(out, c.quarter_notes));
            VT_CODEC_TRY(put_option_f64(out, c.tempo_bpm));
            return binary_put_bool(out, c.playing);
          },
          [&](const ec::EffectParameter& c) -> CodecStatus {
            VT_CODEC_TRY(tag(CommandTag::EffectParameter));
            VT_CODEC_TRY(write_effect_bus(c.bus, out));
            VT_CODEC_TRY(binary_put_i32(out, c.key.node));
            // The parameter goes through its code table instead of a cast of the enumerator, and
            // the reader uses the reverse lookup, so the two functions must stay inverse to each
            // other.
            VT_CODEC_TRY(binary_put_u8(out, fx::effect_parameter_code(c.key.parameter)));
            return binary_put_f64(out, c.value);
          },
          [&](const ec::EffectReset& c) -> CodecStatus {
            VT_CODEC_TRY(tag(CommandTag::EffectReset));
            return write_effect_bus(c.bus, out);
          },
      },
      command);
}

// Reads one record and leaves the cursor directly behind it, so records can follow one another
// without a length or separator. On failure the cursor stays where the reading stopped.
CodecResult<EngineCommand> read_engine_command(DocumentCursor& in) {
  namespace ec = engine_command;
  // The bound names the last tag. A tag added after MusicalTime is refused as out of range until
  // this line names it instead.
  VT_CODEC_TAKE(const std::uint8_t tag_byte,
                binary_take_enum(in, static_cast<std::uint8_t>(CommandTag::MusicalTime)));
  switch (static_cast<CommandTag>(tag_byte)) {
    case CommandTag::Nop:
      return EngineCommand{ec::Nop{}};
    case CommandTag::Midi: {
      VT_CODEC_TAKE(const std::uint8_t input, binary_take_u8(in));
      VT_CODEC_TAKE(const MidiEvent event, read_midi_event(in));
      return EngineCommand{ec::Midi{input, event}};
    }
    case CommandTag::ResetMpeInput: {
      VT_CODEC_TAKE(const std::uint8_t input, binary_take_u8(in));
      return EngineCommand{ec::ResetMpeInput{input}};
    }
    case CommandTag::Note: {
      VT_CODEC_TAKE(const std::uint8_t track, binary_take_u8(in));
      VT_CODEC_TAKE(const NoteCommand command, read_note_command_record(in));
      return EngineCommand{ec::Note{track, command}};
    }
    case CommandTag::Params: {
      VT_CODEC_TAKE(const std::uint8_t track, binary_take_u8(in));
      VT_CODEC_TAKE(InstrumentParams params, read_nested_control_entry(in));
      return EngineCommand{ec::Params{track, std::move(params)}};
    }
    case CommandTag::TrackGain: {
      VT_CODEC_TAKE(const std::uint8_t track, binary_take_u8(in));
      VT_CODEC_TAKE(const float gain, binary_take_f32(in));
      return EngineCommand{ec::TrackGain{track, gain}};
    }
    case CommandTag::MasterGain: {
      VT_CODEC_TAKE(const float gain, binary_take_f32(in));
      return EngineCommand{ec::MasterGain{gain}};
    }
    case CommandTag::TrackMute: {
      VT_CODEC_TAKE(const std::uint8_t track, binary_take_u8(in));
      VT_CODEC_TAKE(const bool muted, binary_take_bool(in));
      return EngineCommand{ec::TrackMute{track, muted}};
    }
    case CommandTag::Transport: {
      // Decodes what write_transport_command_record wrote, so these case numbers are the variant
      // positions of TransportCommand.
      VT_CODEC_TAKE(const std::uint8_t kind, binary_take_enum(in, 3));
      switch (kind) {
        case 0:
          return EngineCommand{TransportCommand{TransportCommand::Play{}}};
        case 1:
          return EngineCommand{TransportCommand{TransportCommand::Stop{}}};
        case 2: {
          VT_CODEC_TAKE(const std::uint64_t frame, binary_take_i64(in));
          return EngineCommand{TransportCommand{TransportCommand::Seek{frame}}};
        }
        default: {
          VT_CODEC_TAKE(const std::optional<U64Pair> region, binary_take_option_i64_pair(in));
          // Starts with no region and sets one only if the record has it, so a stored loop removal
          // comes back as a SetLoop without a region.
          TransportCommand::SetLoop loop;
          if (region) loop.region = LoopRegion{region->first, region->second};
          return EngineCommand{TransportCommand{loop}};
        }
      }
    }
    case CommandTag::EffectParameter: {
      ec::EffectParameter command;
      VT_CODEC_TAKE(command.bus, read_effect_bus(in));
      VT_CODEC_TAKE(command.key.node, binary_take_i32(in));
      VT_CODEC_TAKE(const std::uint8_t code, binary_take_u8(in));
      const std::optional<fx::EffectParameterId> parameter = fx::effect_parameter_from_code(code);
      // The code byte was taken without a range limit, so this lookup is what rejects unknown
      // codes. It has to succeed before the dereference on the next line.
      if (!parameter) return tl::make_unexpected(CodecError::Invalid);
      command.key.parameter = *parameter;
      VT_CODEC_TAKE(command.value, binary_take_f64(in));
      return EngineCommand{command};
    }
    case CommandTag::EffectReset:
      // The bus is the only payload, so its result is mapped straight into the command and a read
      // error passes through as_command.
      return as_command(
          read_effect_bus(in).map([](EffectBus bus) { return ec::EffectReset{bus}; }));
    case CommandTag::MusicalTime: {
      // Position and tempo may each be absent on their own, and they are read in the order in
      // which the writer put them.
      MusicalTime time;
      VT_CODEC_TAKE(time.quarter_notes, take_option_f64(in));
      VT_CODEC_TAKE(time.tempo_bpm, take_option_f64(in));
      VT_CODEC_TAKE(time.playing, binary_take_bool(in));
      return EngineCommand{time};
    }
  }
  // Every enumerator returns inside the switch and the tag was range-checked, so this only gives
  // the function a defined result for a value outside the enumeration.
  return tl::make_unexpected(CodecError::Invalid);
}

}  // namespace veltrane::synth
