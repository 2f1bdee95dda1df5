/*
 * Turns one input's MIDI messages into note and expression calls on the tracks of its zones.
 * Parameter selection and data entry are settled first; other messages are dispatched by the zone
 * of their channel. Live notes sit in a fixed slot table, while the history holds, per channel and
 * key, the note-offs still to be swallowed because their notes were refused or have already ended.
 * Zones, ranges, channel state, slots and history must agree, so a zone change or a reset updates
 * them together.
 */
#include "core/synth/engine/mpe/mpe_receiver.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNoteCounterLimit = std::uint64_t{1} << 56;
constexpr std::uint8_t kLowerManager = 0;
constexpr std::uint8_t kUpperManager = 15;

// Stops at the maximum instead of wrapping to a small count. For a debt, the maximum also means
// that the true number is lost.
void add_saturating(std::uint64_t& counter, std::uint64_t amount) noexcept {
  counter = amount > kSaturated - counter ? kSaturated : counter + amount;
}

enum class Role : std::uint8_t { None, LowerManager, LowerMember, UpperManager, UpperMember };

// With lower 3 and upper 2, channel 0 manages members 1 to 3, channel 15 manages 13 and 14, and 4
// to 12 have no role. The lower zone is tested first, so with lower 15 channel 15 is one of its
// members.
Role role_of(std::uint8_t channel, MpeZones zones) noexcept {
  if (zones.lower > 0 && channel <= zones.lower) {
    return channel == kLowerManager ? Role::LowerManager : Role::LowerMember;
  }
  if (zones.upper > 0 && channel >= 15 - zones.upper) {
    return channel == kUpperManager ? Role::UpperManager : Role::UpperMember;
  }
  return Role::None;
}

MpeZone zone_of_role(Role role) noexcept {
  switch (role) {
    case Role::LowerManager:
    case Role::LowerMember:
      return MpeZone::Lower;
    case Role::UpperManager:
    case Role::UpperMember:
      return MpeZone::Upper;
    case Role::None:
      break;
  }
  return MpeZone::Free;
}

bool is_member(Role role) noexcept {
  return role == Role::LowerMember || role == Role::UpperMember;
}

// -1..1, reaching both ends: the halves above and below the centre differ
// by one step.
float bend_fraction(std::uint16_t bend) noexcept {
  const float offset = static_cast<float>(static_cast<int>(bend) - 8192);
  // 0 gives -1, 8192 gives 0 and 16383 gives 1.
  return bend >= 8192 ? offset / 8191.0f : offset / 8192.0f;
}

}  // namespace

bool mpe_zones_are_valid(MpeZones zones) noexcept {
  if (zones.lower > 15 || zones.upper > 15) return false;
  // Two zones need two managers, which leaves 14 of the 16 channels for members; a single zone may
  // have 15.
  return zones.lower == 0 || zones.upper == 0 || zones.lower + zones.upper <= 14;
}

MpePitchHistory build_pitch_history(std::size_t count) {
  if (count != kMpeHistoryCounters) {
    base::internal_error("MIDI channel/pitch history has a fixed shape");
  }
  MpePitchHistory history;
  history.counters = std::make_unique<std::uint64_t[]>(count);
  return history;
}

MpeReceiver::MpeReceiver(const MpeInputSpec& spec, MpePitchHistory history)
    : spec_(spec), notes_(history.notes), history_(std::move(history.counters)) {
  reset_state();
}

MpeZone MpeReceiver::zone_of(std::uint8_t channel) const noexcept {
  return zone_of_role(role_of(channel, zones_));
}

bool MpeReceiver::is_manager(std::uint8_t channel, MpeZone zone) const noexcept {
  return channel == (zone == MpeZone::Lower ? kLowerManager : kUpperManager);
}

std::uint8_t MpeReceiver::track_of(MpeZone zone) const noexcept {
  return zone == MpeZone::Lower ? spec_.lower_track : spec_.upper_track;
}

void MpeReceiver::clear_history(std::uint8_t channel) noexcept {
  std::uint64_t* first = history_.get() + std::size_t{channel} * 128;
  std::fill(first, first + 128, 0);
}

// Channel 2, key 60 is element 316. The counter is the number of coming note-offs to swallow for
// that key before one ends a live note.
std::uint64_t& MpeReceiver::history(std::uint8_t channel, std::uint8_t key) noexcept {
  return history_[std::size_t{channel} * 128 + key];
}

MpeReceiver::ChannelState MpeReceiver::initial_channel_state(std::uint8_t channel) const noexcept {
  ChannelState state;
  // Timbre rests at the middle of 0..127 on a member channel and at 0 elsewhere; zones_ must
  // already hold the zones that are to apply.
  state.timbre = is_member(role_of(channel, zones_)) ? 64 : 0;
  return state;
}

// A bend of 4096 is half way down, so a member range of 48 gives -24 semitones; the other three
// values map 0..127 to 0..1.
Expression MpeReceiver::channel_expression(std::uint8_t channel, MpeZone zone) const noexcept {
  const bool manager = is_manager(channel, zone);
  const std::uint8_t range = zone == MpeZone::Lower
                                 ? (manager ? ranges_.lower_manager : ranges_.lower_members)
                                 : (manager ? ranges_.upper_manager : ranges_.upper_members);
  const ChannelState& state = channels_[channel];
  return Expression{static_cast<float>(range) * bend_fraction(state.pitch_bend),
                    static_cast<float>(state.pressure) / 127.0f,
                    static_cast<float>(state.mod_wheel) / 127.0f,
                    static_cast<float>(state.timbre) / 127.0f};
}

// Sets the zones first, because initial_channel_state reads them. The note counter and the
// exhausted flag are left alone, so ids handed out before a reset do not come back.
void MpeReceiver::reset_state() noexcept {
  zones_ = spec_.initial_zones;
  for (MpeNoteSlot& slot : notes_) slot = MpeNoteSlot{};
  std::fill(history_.get(), history_.get() + kMpeHistoryCounters, 0);
  rpn_.fill(Rpn{});
  ranges_ = MpeRanges{};
  for (std::uint8_t c = 0; c < 16; ++c) channels_[c] = initial_channel_state(c);
  rejected_ = 0;
  unmatched_ = 0;
}

// True means the message was consumed, even when its note was refused or it had no effect. False
// covers invalid messages, channels in no zone, and controllers or values that are not accepted.
bool MpeReceiver::receive(const midi::MidiChannelMessage& message, MpeNoteContext& context) {
  if (!midi::midi_channel_message_is_valid(message)) return false;
  using M = midi::MidiChannelMessage;
  // Handled ahead of the zone test, since a data entry on channel 0 must be able to open a lower
  // zone while that channel still has no role.
  if (const auto* cc = std::get_if<M::ControlChange>(&message.message)) {
    Rpn& rpn = rpn_[cc->channel];
    switch (cc->controller) {
      case 101:
        rpn.msb = cc->value;
        rpn.selected = true;
        return true;
      case 100:
        rpn.lsb = cc->value;
        rpn.selected = true;
        return true;
      case 98:
      case 99:
        // These two select a non-registered parameter, so a following data entry must not reach
        // the registered one chosen earlier.
        rpn.selected = false;
        return true;
      case 38:
        return true;
      case 6:
        return data_entry(cc->channel, cc->value, context);
      default:
        break;
    }
  }
  const std::uint8_t channel = midi::midi_channel_of(message);
  const MpeZone zone = zone_of(channel);
  if (zone == MpeZone::Free) return false;
  return std::visit(
      [&](const auto& m) -> bool {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, M::NoteOn>) {
          // MIDI treats a note-on of velocity 0 as a note-off.
          if (m.velocity == 0) {
            note_off(channel, m.pitch, zone, context);
            return true;
          }
          return note_on(channel, m.pitch, m.velocity, zone, context);
        } else if constexpr (std::is_same_v<T, M::NoteOff>) {
          note_off(channel, m.pitch, zone, context);
          return true;
        } else if constexpr (std::is_same_v<T, M::ControlChange>) {
          return control_change(channel, m.controller, m.value, zone, context);
        } else if constexpr (std::is_same_v<T, M::ChannelPressure>) {
          channels_[channel].pressure = m.pressure;
          send_expression(channel, zone, context);
          return true;
        } else if constexpr (std::is_same_v<T, M::PitchBend>) {
          channels_[channel].pitch_bend = m.value;
          send_expression(channel, zone, context);
          return true;
        } else {
          return false;
        }
      },
      message.message);
}

bool MpeReceiver::note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity,
                          MpeZone zone, MpeNoteContext& context) {
  std::uint64_t& debt = history(channel, key);
  // The counter must not run into the input bits of the id, so at the limit notes are refused and
  // the flag stays set. The debt makes the refused note's note-off be swallowed instead of ending
  // an older note on the key.
  if (exhausted_ || next_note_ >= kNoteCounterLimit) {
    exhausted_ = true;
    add_saturating(rejected_, 1);
    add_saturating(debt, 1);
    return true;
  }
  // note_off swallows everything on a saturated key, so a note started here could not be ended by
  // its own note-off.
  if (debt == kSaturated) {
    add_saturating(rejected_, 1);
    return true;
  }
  // Input 3 with counter 5 gives 0x8300000000000005. Within one receiver a larger id is a newer
  // note, which sweep and note_off rely on.
  const NoteId id = (NoteId{0x80} | spec_.input) << 56 | next_note_;
  ++next_note_;
  // A manager's expression goes to the whole track through send_expression, so its notes start
  // with the default one.
  const Expression expression =
      is_manager(channel, zone) ? Expression{} : channel_expression(channel, zone);
  const std::uint8_t track = track_of(zone);
  const NoteStart start{id, key, 0.0f,
                        static_cast<float>(std::min<std::uint8_t>(velocity, 127)) / 127.0f,
                        expression};
  if (!context.deliver_identified(track, IdentifiedNoteEvent{IdentifiedNoteEvent::On{start}})) {
    add_saturating(rejected_, 1);
    add_saturating(debt, 1);
    return true;
  }
  // Comes after delivery, since starting this note may have ended another, whose slot can then be
  // reused. The sweep can add to this key's history, and the reference `debt` picks that up.
  sweep(context);
  for (MpeNoteSlot& slot : notes_) {
    if (slot.state != MpeZone::Free) continue;
    // The slot takes over the debt, as note-offs end the newest note first. After an accepted, a
    // refused and another accepted note-on, the first note-off ends the third note, the next is
    // swallowed for the second, and the last ends the first.
    slot = MpeNoteSlot{id, debt, track, channel, key, zone};
    debt = 0;
    return true;
  }
  // A full table: start over rather than lose track of which note is which.
  context.all_sound_off(spec_.lower_track);
  context.all_sound_off(spec_.upper_track);
  reset_state();
  add_saturating(rejected_, 1);
  // The reset wiped the history, and the note just delivered was silenced with the rest, so its
  // coming note-off is recorded as owed.
  add_saturating(history(channel, key), 1);
  return true;
}

// Notes that ended in the instrument (a voice taken, a track gone) give
// their slots back; their note-offs must still be swallowed, so each one's
// debt moves to the next newer note on its channel and key, or to history.
void MpeReceiver::sweep(MpeNoteContext& context) {
  for (MpeNoteSlot& slot : notes_) {
    if (slot.state == MpeZone::Free || context.identified_note_is_sounding(slot.track, slot.id)) {
      continue;
    }
    std::uint64_t debt = slot.pending;
    // Adds the ended note's own note-off to those it already carried. If notes 5 and 9 share a key
    // and 5 ends with 2 pending, note 9 receives 3, which fall due once 9 has ended.
    add_saturating(debt, 1);
    slot.state = MpeZone::Free;
    MpeNoteSlot* next = nullptr;
    for (MpeNoteSlot& other : notes_) {
      if (other.state == MpeZone::Free || other.channel != slot.channel || other.key != slot.key ||
          other.id <= slot.id) {
        continue;
      }
      if (next == nullptr || other.id < next->id) next = &other;
    }
    add_saturating(next != nullptr ? next->pending : history(slot.channel, slot.key), debt);
  }
}

void MpeReceiver::note_off(std::uint8_t channel, std::uint8_t key, MpeZone zone,
                           MpeNoteContext& context) {
  std::uint64_t& debt = history(channel, key);
  // A saturated count can no longer be counted down, so note-offs are swallowed until the history
  // is cleared.
  if (debt == kSaturated) return;
  if (debt > 0) {
    --debt;
    return;
  }
  MpeNoteSlot* latest = nullptr;
  for (MpeNoteSlot& slot : notes_) {
    if (slot.state == MpeZone::Free || slot.channel != channel || slot.key != key) continue;
    if (latest == nullptr || slot.id > latest->id) latest = &slot;
  }
  if (latest == nullptr) {
    add_saturating(unmatched_, 1);
    return;
  }
  latest->state = MpeZone::Free;
  // The history is 0 here, so the pending count replaces it without loss and covers the note-offs
  // that come next.
  debt = latest->pending;
  context.deliver_identified(track_of(zone),
                             IdentifiedNoteEvent{IdentifiedNoteEvent::Off{latest->id}});
}

bool MpeReceiver::control_change(std::uint8_t channel, std::uint8_t controller, std::uint8_t value,
                                 MpeZone zone, MpeNoteContext& context) {
  const bool manager = is_manager(channel, zone);
  switch (controller) {
    case 74:
      channels_[channel].timbre = value;
      send_expression(channel, zone, context);
      return true;
    case 1:
      if (!manager) return false;
      channels_[channel].mod_wheel = value;
      send_expression(channel, zone, context);
      return true;
    case 64:
      if (!manager) return false;
      context.sustain_pedal(track_of(zone), value >= 64);
      return true;
    case 121:
      if (!manager) return false;
      context.sustain_pedal(track_of(zone), false);
      // Covers the zone's manager and members; bend ranges and note slots stay as they are.
      for (std::uint8_t c = 0; c < 16; ++c) {
        if (zone_of(c) != zone) continue;
        rpn_[c] = Rpn{};
        channels_[c] = initial_channel_state(c);
        send_expression(c, zone, context);
      }
      return true;
    case 123:
      end_notes(zone, manager ? -1 : channel, context);
      return true;
    default:
      return false;
  }
}

// Ends the zone's live notes (one channel's when `channel` is not -1) and
// clears the matching history.
void MpeReceiver::end_notes(MpeZone zone, int channel, MpeNoteContext& context) {
  for (MpeNoteSlot& slot : notes_) {
    if (slot.state != zone || (channel >= 0 && slot.channel != channel)) continue;
    slot.state = MpeZone::Free;
    context.deliver_identified(slot.track, IdentifiedNoteEvent{IdentifiedNoteEvent::Off{slot.id}});
  }
  for (std::uint8_t c = 0; c < 16; ++c) {
    if (zone_of(c) != zone || (channel >= 0 && c != channel)) continue;
    // With slots and history both cleared, late note-offs for these keys count as unmatched.
    clear_history(c);
  }
}

bool MpeReceiver::data_entry(std::uint8_t channel, std::uint8_t value, MpeNoteContext& context) {
  const Rpn& rpn = rpn_[channel];
  if (!rpn.selected || rpn.msb != 0) return true;
  if (rpn.lsb == 0) return pitch_bend_range(channel, value, context);
  if (rpn.lsb == 6) return configure_zones(channel, value, context);
  return true;
}

bool MpeReceiver::pitch_bend_range(std::uint8_t channel, std::uint8_t semitones,
                                   MpeNoteContext& context) {
  const MpeZone zone = zone_of(channel);
  if (semitones > 96 || zone == MpeZone::Free) return false;
  const bool lower = zone == MpeZone::Lower;
  if (is_manager(channel, zone)) {
    (lower ? ranges_.lower_manager : ranges_.upper_manager) = semitones;
    send_expression(channel, zone, context);
    return true;
  }
  (lower ? ranges_.lower_members : ranges_.upper_members) = semitones;
  // One member channel sets the range for all members of its zone, so their live notes are sent
  // the new pitch at once: a full downward bend moves from -48 to -24 when the range drops from 48
  // to 24.
  for (std::uint8_t c = 0; c < 16; ++c) {
    if (zone_of(c) == zone && !is_manager(c, zone)) send_expression(c, zone, context);
  }
  return true;
}

void MpeReceiver::clear_zone(MpeZone zone, MpeZones before, MpeNoteContext& context) {
  context.all_sound_off(track_of(zone));
  // The whole track has just been silenced, so the slots are freed without note-offs.
  for (MpeNoteSlot& slot : notes_) {
    if (slot.state == zone) slot.state = MpeZone::Free;
  }
  if (zone == MpeZone::Lower) {
    ranges_.lower_manager = 2;
    ranges_.lower_members = 48;
  } else {
    ranges_.upper_manager = 2;
    ranges_.upper_members = 48;
  }
  for (std::uint8_t c = 0; c < 16; ++c) {
    // Tests old and new zones: when the lower zone shrinks from 7 to 3 members, channels 4 to 7
    // are cleared too.
    if (zone_of_role(role_of(c, before)) != zone && zone_of(c) != zone) continue;
    clear_history(c);
  }
}

bool MpeReceiver::configure_zones(std::uint8_t channel, std::uint8_t members,
                                  MpeNoteContext& context) {
  if (members > 15 || (channel != kLowerManager && channel != kUpperManager)) return false;
  const bool lower = channel == kLowerManager;
  const MpeZones before = zones_;
  MpeZones after = before;
  std::uint8_t& configured = lower ? after.lower : after.upper;
  std::uint8_t& other = lower ? after.upper : after.lower;
  configured = members;
  if (members > 0) {
    // Lower 10 leaves room for 4, so an upper zone of 7 shrinks to 4. The guard matters for 15,
    // where 14 - 15 would turn into 255 and leave the other zone untouched.
    const std::uint8_t room = members >= 14 ? 0 : static_cast<std::uint8_t>(14 - members);
    other = std::min(other, room);
  }
  const bool lower_changed = after.lower != before.lower;
  const bool upper_changed = after.upper != before.upper;
  // Current zones decide which channels are cleared too, so the counts are
  // stored between the two halves of the clearing.
  zones_ = after;
  // The configured zone is cleared even when its count is unchanged, the other one only when it
  // shrank.
  if (lower || lower_changed) clear_zone(MpeZone::Lower, before, context);
  if (!lower || upper_changed) clear_zone(MpeZone::Upper, before, context);
  // Must precede the expressions below, which read the managers' state. Channels that keep their
  // role keep their bend, pressure and controller values.
  for (std::uint8_t c = 0; c < 16; ++c) {
    if (role_of(c, before) != role_of(c, after)) channels_[c] = initial_channel_state(c);
  }
  if (lower || lower_changed) {
    const Expression expression =
        after.lower > 0 ? channel_expression(kLowerManager, MpeZone::Lower) : Expression{};
    context.set_global_expression(spec_.lower_track, expression);
  }
  if (!lower || upper_changed) {
    const Expression expression =
        after.upper > 0 ? channel_expression(kUpperManager, MpeZone::Upper) : Expression{};
    context.set_global_expression(spec_.upper_track, expression);
  }
  return true;
}

void MpeReceiver::send_expression(std::uint8_t channel, MpeZone zone, MpeNoteContext& context) {
  const Expression expression = channel_expression(channel, zone);
  if (is_manager(channel, zone)) {
    context.set_global_expression(track_of(zone), expression);
    return;
  }
  for (const MpeNoteSlot& slot : notes_) {
    if (slot.state == MpeZone::Free || slot.channel != channel) continue;
    context.deliver_identified(
        slot.track, IdentifiedNoteEvent{IdentifiedNoteEvent::Expression{slot.id, expression}});
  }
}

void MpeReceiver::reset_input(MpeNoteContext& context) {
  for (const std::uint8_t track : {spec_.lower_track, spec_.upper_track}) {
    // The tracks are silenced here because reset_state drops the slots without sending note-offs.
    context.all_sound_off(track);
    context.set_global_expression(track, Expression{});
  }
  reset_state();
}

MpeInputTelemetry MpeReceiver::telemetry() const noexcept {
  MpeInputTelemetry out;
  out.zones = zones_;
  out.ranges = ranges_;
  // Counts occupied slots, so a note that ended in the instrument can be included until the next
  // sweep.
  for (const MpeNoteSlot& slot : notes_) out.keys += slot.state != MpeZone::Free;
  out.rejected = rejected_;
  out.unmatched = unmatched_;
  out.exhausted = exhausted_;
  return out;
}

}  // namespace veltrane::synth
