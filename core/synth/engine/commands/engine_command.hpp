// Everything a performer, a sequence, a saved take or the program changes in
// a running engine: one fixed-size, trivially copyable value applied at an
// exact frame, and its binary record in takes and projects.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/binary/binary_document.hpp"
#include "core/fx/effect_parameter_id.hpp"
#include "core/midi/midi_message.hpp"
#include "core/synth/instruments/settings/instrument_params.hpp"
#include "core/synth/musical_clock/musical_clock.hpp"
#include "core/synth/voice/note.hpp"

namespace veltrane::synth {

// Binary records of the engine use the shared document encodings.
using binary::CodecError;
using binary::CodecResult;
using binary::CodecStatus;
using binary::DocumentBuffer;
using binary::DocumentCursor;

// The MIDI messages are the device layer's own, carried unchanged.
using midi::MidiChannelMessage;
using midi::MidiEvent;
using midi::MidiInputMessage;
using midi::MidiRealtime;
using midi::MidiSongPosition;

struct NoteCommand {
  struct NoteOn {
    std::uint8_t pitch = 0;
    float detune_cents = 0.0f;
    // Nominally 0..=1.
    float velocity = 0.0f;
  };
  struct NoteOff {
    std::uint8_t pitch = 0;
  };
  struct SustainPedal {
    bool down = false;
  };
  struct AllNotesOff {};
  struct AllSoundOff {};
  std::variant<IdentifiedNoteEvent, NoteOn, NoteOff, SustainPedal, AllNotesOff, AllSoundOff>
      command;
};

struct LoopRegion {
  std::uint64_t start_frame = 0;
  std::uint64_t end_frame = 0;
};

struct TransportCommand {
  struct Play {};
  struct Stop {};
  struct Seek {
    std::uint64_t frame = 0;
  };
  struct SetLoop {
    // Absent, empty or inverted: no loop.
    std::optional<LoopRegion> region;
  };
  std::variant<Play, Stop, Seek, SetLoop> command;
};

struct EffectBus {
  struct Master {};
  struct Track {
    std::uint8_t track = 0;
  };
  std::variant<Master, Track> bus;
};

// The alternatives of `EngineCommand`. Track and input numbers are not
// checked when a command is made; a missing one makes the command do nothing.
namespace engine_command {
struct Nop {};
struct Midi {
  std::uint8_t input = 0;
  MidiEvent event;
};
struct ResetMpeInput {
  std::uint8_t input = 0;
};
struct Note {
  std::uint8_t track = 0;
  NoteCommand command;
};
struct Params {
  std::uint8_t track = 0;
  InstrumentParams params;
};
struct TrackGain {
  std::uint8_t track = 0;
  float gain = 0.0f;
};
struct MasterGain {
  float gain = 0.0f;
};
struct TrackMute {
  std::uint8_t track = 0;
  bool muted = false;
};
struct EffectParameter {
  EffectBus bus;
  fx::EffectParameterKey key;
  double value = 0.0;
};
struct EffectReset {
  EffectBus bus;
};
}  // namespace engine_command

// In declaration order: Nop, Midi, ResetMpeInput, Note, Params, TrackGain,
// MasterGain, TrackMute, Transport, MusicalTime, EffectParameter,
// EffectReset. The file tags differ from this order for the last three.
using EngineCommand =
    std::variant<engine_command::Nop, engine_command::Midi, engine_command::ResetMpeInput,
                 engine_command::Note, engine_command::Params, engine_command::TrackGain,
                 engine_command::MasterGain, engine_command::TrackMute, TransportCommand,
                 MusicalTime, engine_command::EffectParameter, engine_command::EffectReset>;

CodecStatus write_note_command_record(const NoteCommand& command, DocumentBuffer& out);
CodecResult<NoteCommand> read_note_command_record(DocumentCursor& in) noexcept;
CodecStatus write_transport_command_record(const TransportCommand& command, DocumentBuffer& out);

// One tag byte, then the command's fields. The reader consumes exactly the
// bytes the writer produced and fails with Invalid at the first truncated
// field, unknown tag or out-of-range flag, enumeration or code byte.
CodecStatus write_engine_command(const EngineCommand& command, DocumentBuffer& out);
CodecResult<EngineCommand> read_engine_command(DocumentCursor& in);

}  // namespace veltrane::synth
