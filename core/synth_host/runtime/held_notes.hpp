// The notes the host still may address, mapped from the host's (channel,
// key, note id) onto the engine's note identities. A fixed-size value: the
// block render copies it whole to try a block's note events before changing
// anything, and nothing in it allocates.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/voice/note.hpp"
#include "core/synth_host/error.hpp"
#include "core/synth_host/input/host_block_input.hpp"

namespace veltrane::synth_host {

inline constexpr std::size_t kHeldNoteCapacity = 1024;

struct HeldNote {
  // Per-note tuning (semitones), pressure, modulation, timbre.
  std::array<float, 4> expression{};
  std::uint64_t identity = 0;
  std::int32_t note_id = -1;
  std::uint8_t channel = 0;
  std::uint8_t pitch = 0;
  bool released = false;
  // The key went up under the pedal, so the engine still holds the voice.
  bool held_by_pedal = false;
};

struct HeldNoteSlot {
  bool used = false;
  HeldNote note;
};

struct HeldNoteTable {
  std::array<bool, kHostChannels> sustain{};
  std::array<HeldNoteSlot, kHeldNoteCapacity> notes{};
  std::array<synth::Expression, kHostChannels> channel_expression{};
  std::uint64_t next_identity = 1;
};

// Where the table's note commands go: the engine's track 0 in the runtime,
// a recorder in tests.
class NoteCommandSink {
 public:
  virtual void send(const synth::NoteCommand& command) noexcept = 0;

 protected:
  ~NoteCommandSink() = default;
};

class EngineNoteSink final : public NoteCommandSink {
 public:
  explicit EngineNoteSink(synth::SynthEngine& engine) noexcept : engine_(engine) {}
  void send(const synth::NoteCommand& command) noexcept override;

 private:
  synth::SynthEngine& engine_;
};

// Frees every entry, zeroes the channel expressions, lifts every pedal and
// restarts identities at 1; sends nothing.
void held_notes_clear(HeldNoteTable& table) noexcept;

// A note event at its frame (its offset is not read). Never allocates; an
// entry found by note id that holds no note raises the internal error.
HostStatus apply_note_event(HeldNoteTable& table, const HostNoteEvent& event,
                            NoteCommandSink& sink);
// The same change to the table with nothing sent.
HostStatus trial_note_event(HeldNoteTable& table, const HostNoteEvent& event);

void set_channel_expression(HeldNoteTable& table, std::uint8_t channel,
                            const synth::Expression& expression, NoteCommandSink& sink) noexcept;
void set_channel_expression_silent(HeldNoteTable& table, std::uint8_t channel,
                                   const synth::Expression& expression) noexcept;
void set_channel_sustain(HeldNoteTable& table, std::uint8_t channel, bool down,
                         NoteCommandSink& sink) noexcept;
void set_channel_sustain_silent(HeldNoteTable& table, std::uint8_t channel, bool down) noexcept;

// Index of the first used entry carrying the note id, or the capacity.
std::size_t find_note_by_id(const HeldNoteTable& table, std::int32_t note_id) noexcept;

}  // namespace veltrane::synth_host
