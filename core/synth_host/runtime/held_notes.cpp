/*
 * Follows the host's notes from key down until their entry is reused, and turns host events into
 * engine note commands. An event goes through dispatch, which starts a note in a chosen entry,
 * spreads pressure over a key, or leaves the change to note_change. With a null sink the same
 * steps alter the table and send nothing, so a trial on a copy makes the same decisions as the
 * real run. A released note keeps its entry until a new note takes it, so its id can still be
 * found.
 */
#include "core/synth_host/runtime/held_notes.hpp"

#include <optional>

#include "core/base/internal_error.hpp"
#include "core/synth/engine/apply/apply_command.hpp"

namespace veltrane::synth_host {
namespace {

using synth::IdentifiedNoteEvent;
using synth::NoteCommand;

// No note is given this identity: start_note refuses once the counter reaches it, before it could
// wrap to 0 and repeat.
constexpr std::uint64_t kIdentityEnd = std::numeric_limits<std::uint64_t>::max();

template <class Event>
NoteCommand identified(Event event) {
  return NoteCommand{IdentifiedNoteEvent{event}};
}

// The array order is the order of the engine's fields: tuning, pressure, modulation wheel, timbre.
synth::Expression note_expression(const HeldNote& note) noexcept {
  return synth::Expression{note.expression[0], note.expression[1], note.expression[2],
                           note.expression[3]};
}

bool expression_all_zero(const synth::Expression& e) noexcept {
  return e.pitch_bend_semitones == 0.0f && e.pressure == 0.0f && e.mod_wheel == 0.0f &&
         e.timbre == 0.0f;
}

// A NaN is never equal, so a NaN expression is always sent again.
bool expression_same(const synth::Expression& a, const synth::Expression& b) noexcept {
  return a.pitch_bend_semitones == b.pitch_bend_semitones && a.pressure == b.pressure &&
         a.mod_wheel == b.mod_wheel && a.timbre == b.timbre;
}

HeldNote& entry_of(HeldNoteTable& table, std::size_t index) {
  if (index >= kHeldNoteCapacity || !table.notes[index].used) {
    base::internal_error("held note");
  }
  return table.notes[index].note;
}

// The entry a start takes, or a static failure text.
tl::expected<std::size_t, std::string_view> choose_entry(const HeldNoteTable& table,
                                                         std::int32_t note_id) noexcept {
  // An id of -1 means the host gave none, so such notes may repeat freely.
  if (note_id != -1) {
    const std::size_t found = find_note_by_id(table, note_id);
    if (found < kHeldNoteCapacity) {
      // A released note with the same id gives up its own entry, which keeps the id in one place;
      // find_note_by_id stops at the first match, so a second entry would be out of reach. An id
      // whose key is still down is refused.
      if (!table.notes[found].note.released) {
        return tl::unexpected(std::string_view("duplicate held note id"));
      }
      return found;
    }
  }
  for (std::size_t i = 0; i < kHeldNoteCapacity; ++i) {
    if (!table.notes[i].used) return i;
  }
  // Every entry is in use here. The released note with the lowest identity, the one started first,
  // is displaced: of released notes 5 and 9, note 5 goes. A note whose key is down is not taken.
  std::size_t oldest = kHeldNoteCapacity;
  for (std::size_t i = 0; i < kHeldNoteCapacity; ++i) {
    const HeldNote& note = table.notes[i].note;
    if (note.released &&
        (oldest == kHeldNoteCapacity || note.identity < table.notes[oldest].note.identity)) {
      oldest = i;
    }
  }
  if (oldest == kHeldNoteCapacity) {
    return tl::unexpected(std::string_view("more than 1024 held host notes"));
  }
  return oldest;
}

// Steps shared by the real and the trial start; `sink` is null in a trial.
HostStatus start_note(HeldNoteTable& table, std::int32_t note_id, std::uint8_t channel,
                      std::uint8_t pitch, float tuning_cents, float velocity,
                      NoteCommandSink* sink) noexcept {
  const auto chosen = choose_entry(table, note_id);
  if (!chosen) return tl::unexpected(HostError::invalid(chosen.error()));
  // Both refusals come before the first change, so a failed start leaves the table as it was and
  // sends nothing.
  if (table.next_identity == kIdentityEnd) {
    return tl::unexpected(HostError::invalid("note identity exhausted"));
  }
  HeldNoteSlot& slot = table.notes[*chosen];
  // The engine still holds this voice for the pedal, and overwriting the entry loses its identity,
  // so it is let go first. A released note without the flag has had its Off or a LiftHold already.
  if (sink != nullptr && slot.used && slot.note.held_by_pedal) {
    sink->send(identified(IdentifiedNoteEvent::Off{slot.note.identity}));
  }
  const std::uint64_t identity = table.next_identity++;
  slot.used = true;
  slot.note = HeldNote{{}, identity, note_id, channel, pitch, false, false};
  if (sink != nullptr) {
    // The note starts with an empty expression of its own; what the channel has set travels beside
    // it in OnChannel, and is left out when it is all zero.
    const synth::NoteStart start{identity, pitch, tuning_cents, velocity, synth::Expression{}};
    const synth::Expression& channel_expression = table.channel_expression[channel];
    if (expression_all_zero(channel_expression)) {
      sink->send(identified(IdentifiedNoteEvent::On{start}));
    } else {
      sink->send(identified(IdentifiedNoteEvent::OnChannel{start, channel_expression}));
    }
  }
  return {};
}

// With one key struck twice as notes 4 and 7, the first note off by key finds 4; that entry is
// then released and skipped, so the second finds 7. Returns the capacity when no such key is down.
std::size_t oldest_held_key(const HeldNoteTable& table, std::uint8_t channel,
                            std::uint8_t pitch) noexcept {
  std::size_t best = kHeldNoteCapacity;
  for (std::size_t i = 0; i < kHeldNoteCapacity; ++i) {
    const HeldNoteSlot& slot = table.notes[i];
    if (!slot.used || slot.note.released || slot.note.channel != channel ||
        slot.note.pitch != pitch) {
      continue;
    }
    if (best == kHeldNoteCapacity || slot.note.identity < table.notes[best].note.identity) {
      best = i;
    }
  }
  return best;
}

// The change an event other than a note on makes, and the command to send.
std::optional<NoteCommand> note_change(HeldNoteTable& table, const HostNoteEvent& event) {
  switch (event.kind) {
    case HostNoteKind::NoteOff: {
      const std::size_t index = event.note_id != -1
                                    ? find_note_by_id(table, event.note_id)
                                    : oldest_held_key(table, event.channel, event.pitch);
      if (index >= kHeldNoteCapacity) return std::nullopt;
      HeldNote& note = entry_of(table, index);
      // A lookup by id also finds released notes, so a second note off for one id ends here
      // without a command.
      if (note.released) return std::nullopt;
      // The pedal is read from the channel the note was started on, which for a lookup by id need
      // not be the event's channel.
      const bool pedal = table.sustain[note.channel];
      note.released = true;
      note.held_by_pedal = pedal;
      if (pedal) return identified(IdentifiedNoteEvent::KeyUp{note.identity, note.channel});
      return identified(IdentifiedNoteEvent::Off{note.identity});
    }
    case HostNoteKind::Pressure:
    case HostNoteKind::NoteExpression: {
      // Released notes are found too, so a note can still be shaped while the pedal holds it or it
      // fades.
      const std::size_t index = find_note_by_id(table, event.note_id);
      if (index >= kHeldNoteCapacity) return std::nullopt;
      HeldNote& note = entry_of(table, index);
      if (event.kind == HostNoteKind::Pressure) {
        note.expression[1] = event.a;
      } else {
        const std::uint32_t kind = note_expression_bits(event);
        // The kind indexes the four stored values; one above 3 changes nothing and sends nothing.
        if (kind >= note.expression.size()) return std::nullopt;
        note.expression[kind] = event.b;
      }
      // One value changed, but the command carries all four, so the other three must be remembered
      // in the entry.
      return identified(IdentifiedNoteEvent::Expression{note.identity, note_expression(note)});
    }
    case HostNoteKind::NoteOn:
    case HostNoteKind::Ignored:
      return std::nullopt;
  }
  return std::nullopt;
}

HostStatus dispatch(HeldNoteTable& table, const HostNoteEvent& event, NoteCommandSink* sink) {
  // Pressure without an id addresses a key: every entry in use on that channel and pitch takes it,
  // released ones included, and gets its own command.
  if (event.kind == HostNoteKind::Pressure && event.note_id == -1) {
    for (HeldNoteSlot& slot : table.notes) {
      if (!slot.used || slot.note.channel != event.channel || slot.note.pitch != event.pitch) {
        continue;
      }
      slot.note.expression[1] = event.a;
      if (sink != nullptr) {
        sink->send(identified(
            IdentifiedNoteEvent::Expression{slot.note.identity, note_expression(slot.note)}));
      }
    }
    return {};
  }
  if (event.kind == HostNoteKind::NoteOn) {
    if (synth::velocity_byte(event.b) != 0) {
      return start_note(table, event.note_id, event.channel, event.pitch, event.a, event.b, sink);
    }
    // A note on whose velocity comes to byte 0 is a note off for the same id or key. The second
    // pass through dispatch goes to note_change, so it recurses once at most.
    HostNoteEvent off = event;
    off.kind = HostNoteKind::NoteOff;
    return dispatch(table, off, sink);
  }
  const std::optional<NoteCommand> command = note_change(table, event);
  if (command && sink != nullptr) sink->send(*command);
  return {};
}

}  // namespace

void EngineNoteSink::send(const synth::NoteCommand& command) noexcept {
  synth::engine_apply_command(engine_,
                              synth::EngineCommand{synth::engine_command::Note{0, command}});
}

void held_notes_clear(HeldNoteTable& table) noexcept {
  table.sustain.fill(false);
  // This is the one place where an entry becomes free again; a note off only marks it released.
  for (HeldNoteSlot& slot : table.notes) slot = HeldNoteSlot{};
  table.channel_expression.fill(synth::Expression{});
  table.next_identity = 1;
}

std::size_t find_note_by_id(const HeldNoteTable& table, std::int32_t note_id) noexcept {
  for (std::size_t i = 0; i < kHeldNoteCapacity; ++i) {
    if (table.notes[i].used && table.notes[i].note.note_id == note_id) return i;
  }
  return kHeldNoteCapacity;
}

HostStatus apply_note_event(HeldNoteTable& table, const HostNoteEvent& event,
                            NoteCommandSink& sink) {
  return dispatch(table, event, &sink);
}

HostStatus trial_note_event(HeldNoteTable& table, const HostNoteEvent& event) {
  return dispatch(table, event, nullptr);
}

void set_channel_expression_silent(HeldNoteTable& table, std::uint8_t channel,
                                   const synth::Expression& expression) noexcept {
  table.channel_expression[channel] = expression;
}

void set_channel_expression(HeldNoteTable& table, std::uint8_t channel,
                            const synth::Expression& expression, NoteCommandSink& sink) noexcept {
  if (expression_same(table.channel_expression[channel], expression)) return;
  table.channel_expression[channel] = expression;
  // Entries in use include released notes, so voices that are held or fading follow the channel as
  // well.
  for (const HeldNoteSlot& slot : table.notes) {
    if (slot.used && slot.note.channel == channel) {
      sink.send(identified(IdentifiedNoteEvent::ChannelExpression{slot.note.identity, expression}));
    }
  }
}

void set_channel_sustain_silent(HeldNoteTable& table, std::uint8_t channel, bool down) noexcept {
  table.sustain[channel] = down;
}

void set_channel_sustain(HeldNoteTable& table, std::uint8_t channel, bool down,
                         NoteCommandSink& sink) noexcept {
  if (table.sustain[channel] == down) return;
  table.sustain[channel] = down;
  // Pressing the pedal needs no command: note_change looks at the stored switch when a key goes up
  // and sends KeyUp instead of Off.
  if (down) return;
  // The flags are dropped because LiftHold lets these voices go; left set, a later start reusing
  // the entry would send an Off for a voice already let go.
  for (HeldNoteSlot& slot : table.notes) {
    if (slot.used && slot.note.channel == channel) slot.note.held_by_pedal = false;
  }
  sink.send(identified(IdentifiedNoteEvent::LiftHold{channel}));
}

}  // namespace veltrane::synth_host
