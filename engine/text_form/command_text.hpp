// The text form of engine commands and of the other engine records that reach
// acceptance output (render quality, MPE input mode, probe selection), the
// equality and copying of timed command lists that fixtures are checked
// with, and the fixture scene's MIDI commands made from raw bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/instruments/source/probe.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/voice/voice_pool.hpp"
#include "engine/session/musical_time.hpp"
#include "engine/text_form/text_writer.hpp"

namespace veltrane::engine {

// The one-line text of any record that has a `write_text` overload.
template <class T>
std::string text_form(const T& value) {
  TextWriter writer;
  write_text(writer, value);
  return std::move(writer).text();
}

void write_text(TextWriter& out, const synth::EngineCommand& command);
void write_text(TextWriter& out, const midi::MidiInputMessage& event);
void write_text(TextWriter& out, const midi::MidiChannelMessage& message);
void write_text(TextWriter& out, midi::MidiRealtime message);
void write_text(TextWriter& out, const synth::NoteCommand& command);
void write_text(TextWriter& out, const synth::IdentifiedNoteEvent& event);
void write_text(TextWriter& out, const synth::NoteStart& start);
void write_text(TextWriter& out, const synth::Expression& expression);
void write_text(TextWriter& out, const synth::TransportCommand& command);
void write_text(TextWriter& out, const synth::MusicalTime& time);
void write_text(TextWriter& out, const synth::EffectBus& bus);
void write_text(TextWriter& out, const fx::EffectParameterKey& key);
void write_text(TextWriter& out, const synth::ParameterKey& key);
void write_text(TextWriter& out, synth::RenderQuality quality);
// Written as the MPE input mode: Disabled, Channel(c) or Mpe { lower, upper }.
void write_text(TextWriter& out, const MidiRouting& routing);
void write_text(TextWriter& out, const synth::VoiceProbe& voice);
// The request's voice, then its eight targets as the optional taps.
void write_text(TextWriter& out, const synth::ProbeRequest& request);

// One entry of a timed command list.
struct TimedEngineCommand {
  synth::EngineCommand command;
  std::uint64_t frame = 0;
  std::uint64_t order = 0;
};

// Same variant and equal fields all the way down; floats by value (NaN
// equals nothing, 0.0 equals -0.0), parameter keys by kind and, for family
// members, index.
bool engine_commands_equal(const synth::EngineCommand& a, const synth::EngineCommand& b);
// Same length and, entry by entry, the same frame, order and command.
bool timed_command_lists_equal(std::span<const TimedEngineCommand> a,
                               std::span<const TimedEngineCommand> b);
std::vector<TimedEngineCommand> copy_timed_command_list(std::span<const TimedEngineCommand> list);

// A `Midi` command on input 0 carrying the channel message of the three
// bytes; the fixture scene's bytes always decode, so any other is an
// internal error.
synth::EngineCommand midi_bytes_to_engine_command(std::uint8_t status, std::uint8_t first,
                                                  std::uint8_t second);
using RawMidiMessage = std::array<std::uint8_t, 3>;
std::array<synth::EngineCommand, 3> fixture_midi_commands(
    const std::array<RawMidiMessage, 3>& messages);

}  // namespace veltrane::engine
