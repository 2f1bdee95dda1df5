// The MPE receiver of one MIDI input: interprets channel messages by the MIDI
// Polyphonic Expression rules and turns them into identified notes with
// per-note expression for up to two tracks, one per zone. It keeps the zone
// layout, the per-channel controller state, the pitch-bend ranges and a
// table of the notes it started, so note-offs and expression reach exactly
// the notes they belong to, even when notes stack on one channel and key or
// the instrument dropped some.
//
// Threads: built off the audio thread; receive, reset and telemetry run on
// the thread that applies engine commands and never allocate.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/midi/midi_message.hpp"
#include "core/synth/voice/note.hpp"

namespace veltrane::synth {

// Member-channel counts; 0 means the zone is absent.
struct MpeZones {
  std::uint8_t lower = 0;
  std::uint8_t upper = 0;
  friend bool operator==(const MpeZones&, const MpeZones&) = default;
};

// Each at most 15; both present: together at most 14.
bool mpe_zones_are_valid(MpeZones zones) noexcept;

struct MpeInputSpec {
  std::uint8_t input = 0;
  std::uint8_t lower_track = 0;
  std::uint8_t upper_track = 0;
  MpeZones initial_zones;
  friend bool operator==(const MpeInputSpec&, const MpeInputSpec&) = default;
};

// Pitch-bend ranges in semitones.
struct MpeRanges {
  std::uint8_t lower_manager = 2;
  std::uint8_t lower_members = 48;
  std::uint8_t upper_manager = 2;
  std::uint8_t upper_members = 48;
  friend bool operator==(const MpeRanges&, const MpeRanges&) = default;
};

// What a receiver publishes about itself.
struct MpeInputTelemetry {
  MpeZones zones;
  MpeRanges ranges;
  // Live note slots.
  std::uint64_t keys = 0;
  std::uint64_t rejected = 0;
  std::uint64_t unmatched = 0;
  bool exhausted = false;
  friend bool operator==(const MpeInputTelemetry&, const MpeInputTelemetry&) = default;
};

// What the receiver asks of the engine. A track outside the engine accepts
// nothing and sounds no note.
class MpeNoteContext {
 public:
  // The identified event through the engine's note dispatch; whether the
  // track accepted it.
  virtual bool deliver_identified(std::uint8_t track, const IdentifiedNoteEvent& event) = 0;
  virtual void sustain_pedal(std::uint8_t track, bool down) = 0;
  virtual void all_sound_off(std::uint8_t track) = 0;
  // The source's channel-wide expression; accepted values become the track's
  // current channel expression.
  virtual bool set_global_expression(std::uint8_t track, const Expression& expression) = 0;
  virtual bool identified_note_is_sounding(std::uint8_t track, NoteId id) = 0;

 protected:
  ~MpeNoteContext() = default;
};

inline constexpr std::size_t kMpeNoteSlots = 128;
inline constexpr std::size_t kMpeHistoryCounters = 16 * 128;

enum class MpeZone : std::uint8_t { Free, Lower, Upper };

struct MpeNoteSlot {
  NoteId id = 0;
  // Note-offs on this channel and key, after this note's own, that belong to
  // notes that never started or no longer exist.
  std::uint64_t pending = 0;
  std::uint8_t track = 0;
  std::uint8_t channel = 0;
  std::uint8_t key = 0;
  // Free, or the zone of a live note.
  MpeZone state = MpeZone::Free;
};

// The note table and the channel/pitch history, made once with the engine.
struct MpePitchHistory {
  std::array<MpeNoteSlot, kMpeNoteSlots> notes{};
  std::unique_ptr<std::uint64_t[]> counters;
};

// `count` must be 2048; any other shape is an internal error.
MpePitchHistory build_pitch_history(std::size_t count);

class MpeReceiver {
 public:
  // Starts reset, with the input's initial zones.
  MpeReceiver(const MpeInputSpec& spec, MpePitchHistory history);

  // Whether the message was consumed.
  bool receive(const midi::MidiChannelMessage& message, MpeNoteContext& context);
  // Silences both tracks, gives them a zero expression, and starts over;
  // the note counter carries on.
  void reset_input(MpeNoteContext& context);
  MpeInputTelemetry telemetry() const noexcept;
  const MpeInputSpec& spec() const noexcept { return spec_; }

 private:
  struct Rpn {
    bool selected = true;
    std::uint8_t msb = 127;
    std::uint8_t lsb = 127;
  };
  struct ChannelState {
    std::uint16_t pitch_bend = 8192;
    std::uint8_t pressure = 0;
    std::uint8_t mod_wheel = 0;
    std::uint8_t timbre = 0;
  };

  MpeZone zone_of(std::uint8_t channel) const noexcept;
  bool is_manager(std::uint8_t channel, MpeZone zone) const noexcept;
  std::uint8_t track_of(MpeZone zone) const noexcept;
  Expression channel_expression(std::uint8_t channel, MpeZone zone) const noexcept;
  std::uint64_t& history(std::uint8_t channel, std::uint8_t key) noexcept;
  void clear_history(std::uint8_t channel) noexcept;
  ChannelState initial_channel_state(std::uint8_t channel) const noexcept;

  void reset_state() noexcept;
  bool note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity, MpeZone zone,
               MpeNoteContext& context);
  void note_off(std::uint8_t channel, std::uint8_t key, MpeZone zone, MpeNoteContext& context);
  void sweep(MpeNoteContext& context);
  bool control_change(std::uint8_t channel, std::uint8_t controller, std::uint8_t value,
                      MpeZone zone, MpeNoteContext& context);
  bool data_entry(std::uint8_t channel, std::uint8_t value, MpeNoteContext& context);
  bool pitch_bend_range(std::uint8_t channel, std::uint8_t semitones, MpeNoteContext& context);
  bool configure_zones(std::uint8_t channel, std::uint8_t members, MpeNoteContext& context);
  void send_expression(std::uint8_t channel, MpeZone zone, MpeNoteContext& context);
  void end_notes(MpeZone zone, int channel, MpeNoteContext& context);
  void clear_zone(MpeZone zone, MpeZones before, MpeNoteContext& context);

  MpeInputSpec spec_;
  MpeZones zones_;
  std::array<Rpn, 16> rpn_{};
  std::array<ChannelState, 16> channels_{};
  MpeRanges ranges_;
  std::array<MpeNoteSlot, kMpeNoteSlots> notes_{};
  std::unique_ptr<std::uint64_t[]> history_;
  std::uint64_t next_note_ = 1;
  std::uint64_t rejected_ = 0;
  std::uint64_t unmatched_ = 0;
  bool exhausted_ = false;
};

}  // namespace veltrane::synth
