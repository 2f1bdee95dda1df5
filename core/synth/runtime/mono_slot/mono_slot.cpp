/*
 * Turns key, pedal and hold events into note starts and releases on one voice. Such an event takes
 * the legato test, edits the held-key table, then calls follow_held_keys, which compares the
 * chosen entry with current_ and starts a note, leaves it alone or releases it. current_ outlives
 * the release, so a ringing tail still answers to its identity. The all-off calls skip this path:
 * they empty the table and act on the voice directly.
 */
#include "core/synth/runtime/mono_slot/mono_slot.hpp"

#include <algorithm>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "core/synth/performance/performance_signals.hpp"

namespace veltrane::synth::mono {
namespace {

std::uint8_t clamp_key(std::uint8_t key) noexcept { return std::min<std::uint8_t>(key, 127); }

std::optional<ExpressionValues> note_expression_of(const HeldNote& note) noexcept {
  if (note.kind != HeldNote::Kind::IdentifiedWithExpression) return std::nullopt;
  return to_expression_values(note.expression);
}

}  // namespace

// An invalid glide discards the whole configuration, priority and velocity mode included;
// set_config instead refuses it and keeps the old one.
MonoConfig valid_mono_config(const MonoConfig& config) noexcept {
  return glide_is_valid(config.glide) ? config : default_mono_config();
}

MonoVoiceSlot::MonoVoiceSlot(ModularVoice voice, const MonoConfig& config)
    : voice_(std::move(voice)), config_(valid_mono_config(config)) {
  set_voice_glide(voice_, config_);
}

// Callers take this before they edit the table: once the playing key's entry is gone the test
// fails, and a key still held could not take over legato.
bool MonoVoiceSlot::legato_test() const noexcept {
  return is_playing() && current_ && mono_held_keys_index(held_keys_, *current_).has_value();
}

void MonoVoiceSlot::follow_held_keys(std::optional<HeldKeyIdentity> trigger, bool legato) {
  const std::optional<HeldKey> chosen = mono_held_keys_select(held_keys_, config_.priority);
  if (!chosen) {
    // The last key is gone: the note ends but stays the one last played.
    release_voice(voice_);
    return;
  }
  // With key 60 playing, pressing 64 under a priority that still picks 60 gives trigger 64, so the
  // note carries on; pressing 60 again gives trigger 60 and passes on to a new start.
  if (current_ == chosen->identity && trigger != chosen->identity) return;

  // The overlap and the retune are separate facts. Overlapping keys with config_.legato off set
  // only kNoteLegato (256), a full start that still tells the glide about the overlap; with it on
  // and KeepInitial the flags are 1 + 256 + 65536 = 65793.
  const bool retune = legato && config_.legato;
  std::uint32_t flags = 0;
  if (retune) flags |= kNoteLegatoRetune;
  if (legato) flags |= kNoteLegato;
  if (retune && config_.velocity == LegatoVelocity::KeepInitial) flags |= kNoteKeepVelocity;
  const HeldNote& note = chosen->note;
  retune_voice_note(voice_, VoiceNoteEvent{note.key, note.detune_cents, note.velocity,
                                           note_expression_of(note), flags});
  // Follows the note start and snaps, so the new note does not slide from the channel values of
  // the entry played before.
  voice_.apply_channel_expression(to_expression_values(chosen->channel), true);
  current_ = chosen->identity;
  current_key_ = note.key;
}

bool MonoVoiceSlot::press_key(std::uint8_t key, float detune_cents, float velocity) {
  const std::uint8_t k = clamp_key(key);
  const HeldKeyIdentity identity = HeldKeyIdentity::key(k);
  // The converted byte decides, not the float, and the result is then that of the release.
  if (velocity_byte(velocity) == 0) return release_key(identity, std::nullopt);
  const bool legato = legato_test();
  HeldNote note;
  note.detune_cents = detune_cents;
  note.velocity = velocity;
  note.key = k;
  // A refused push returns before the follow, so the playing note is undisturbed.
  if (!mono_held_keys_push(held_keys_, identity, note, Expression{})) return false;
  follow_held_keys(identity, legato);
  return true;
}

bool MonoVoiceSlot::release_key(const HeldKeyIdentity& identity, std::optional<HoldGroup> hold) {
  const bool legato = legato_test();
  if (mono_held_keys_key_up(held_keys_, identity, sustain_, hold)) {
    follow_held_keys(std::nullopt, legato);
    return true;
  }
  // The table no longer knows the identity, but a second release while its tail rings still
  // reports true.
  return current_ == identity && voice_.is_sounding();
}

bool MonoVoiceSlot::press(const NoteStart& start, const Expression& channel) {
  const HeldKeyIdentity identity = HeldKeyIdentity::note(start.id);
  if (velocity_byte(start.velocity) == 0) return release_key(identity, std::nullopt);
  if (mono_held_keys_index(held_keys_, identity)) return false;
  // A released note may have left the table and still ring; its identity stays taken until the
  // voice is silent. press_key has no such check, so repeated keys sound again.
  if (current_ == identity && voice_.is_sounding()) return false;
  const bool legato = legato_test();
  HeldNote note;
  note.kind = HeldNote::Kind::IdentifiedWithExpression;
  // Normalised before storage, because follow_held_keys later hands the stored values to the voice
  // as they are.
  note.expression = normalise_expression(start.expression);
  note.detune_cents = start.detune_cents;
  note.velocity = start.velocity;
  note.key = clamp_key(start.pitch);
  if (!mono_held_keys_push(held_keys_, identity, note, normalise_expression(channel))) {
    return false;
  }
  follow_held_keys(identity, legato);
  return true;
}

bool MonoVoiceSlot::set_note_expression(NoteId id, const Expression& value) {
  const HeldKeyIdentity identity = HeldKeyIdentity::note(id);
  const Expression clamped = normalise_expression(value);
  // A held note that is not playing only stores the value for a later follow; a ringing note no
  // longer held only moves the voice's targets.
  const bool held = mono_held_keys_set_expression(held_keys_, identity, clamped);
  const bool playing = current_ == identity && voice_.is_sounding();
  if (playing) voice_.set_expression_targets(to_expression_values(clamped));
  return held || playing;
}

bool MonoVoiceSlot::set_channel_expression(NoteId id, const Expression& value) {
  const HeldKeyIdentity identity = HeldKeyIdentity::note(id);
  const bool held = mono_held_keys_index(held_keys_, identity).has_value();
  const bool current = current_ == identity;
  if (!held && !(current && voice_.is_sounding())) return false;
  const Expression clamped = normalise_expression(value);
  // Kept in the entry so that a later follow snaps to it.
  if (held) mono_held_keys_set_channel_expression(held_keys_, identity, clamped);
  if (current) voice_.apply_channel_expression(to_expression_values(clamped), false);
  return true;
}

void MonoVoiceSlot::lift_hold(HoldGroup group) {
  const bool legato = legato_test();
  mono_held_keys_lift_hold(held_keys_, group, sustain_);
  follow_held_keys(std::nullopt, legato);
}

void MonoVoiceSlot::set_sustain_pedal(bool down) {
  // Only the change from down to up prunes. Pressing the pedal just sets the flag that later key
  // releases and hold lifts read.
  const bool lifted = sustain_ && !down;
  sustain_ = down;
  if (!lifted) return;
  const bool legato = legato_test();
  mono_held_keys_prune(held_keys_);
  follow_held_keys(std::nullopt, legato);
}

void MonoVoiceSlot::all_notes_off() {
  held_keys_.clear();
  sustain_ = false;
  release_voice(voice_);
}

void MonoVoiceSlot::all_sound_off() {
  held_keys_.clear();
  sustain_ = false;
  fade_voice(voice_);
}

bool MonoVoiceSlot::set_config(const MonoConfig& config) {
  if (!glide_is_valid(config.glide)) return false;
  const bool legato = legato_test();
  config_ = config;
  set_voice_glide(voice_, config_);
  // A new priority may choose another of the held keys.
  follow_held_keys(std::nullopt, legato);
  return true;
}

void MonoVoiceSlot::set_expression(const ExpressionValues& values) noexcept {
  modular_voice_set_expression(voice_.performance, values);
}

bool MonoVoiceSlot::note_is_sounding(NoteId id) const noexcept {
  const HeldKeyIdentity identity = HeldKeyIdentity::note(id);
  if (mono_held_keys_index(held_keys_, identity)) return true;
  return current_ == identity && voice_.is_sounding();
}

bool MonoVoiceSlot::key_is_sounding(std::uint8_t key) const noexcept {
  // current_key_ is 0 before the first note too, so current_ has to be tested to tell that from
  // key 0.
  return current_.has_value() && current_key_ == clamp_key(key) && voice_.is_sounding();
}

void MonoVoiceSlot::render(std::span<float> left, std::span<float> right) {
  if (voice_.is_sounding()) mix_voice_block(voice_, left, right);
}

std::optional<SelectedVoice<ModularVoice>> MonoVoiceSlot::select_voice(const VoiceProbe& probe) {
  if (!voice_.is_sounding() || !current_) return std::nullopt;
  // A probe of neither kind accepts whatever the voice is playing.
  if (const auto* slot = std::get_if<VoiceProbe::Slot>(&probe.probe)) {
    if (slot->index != 0) return std::nullopt;
  } else if (const auto* note = std::get_if<VoiceProbe::Identified>(&probe.probe)) {
    if (*current_ != HeldKeyIdentity::note(note->id)) return std::nullopt;
  }
  VoiceIdentity identity;
  identity.slot = 0;
  identity.pitch = current_key_;
  if (current_->kind == HeldKeyIdentity::Kind::Note) identity.note_id = current_->value;
  identity.releasing = !voice_.gate || voice_.fading;
  return SelectedVoice<ModularVoice>{identity, &voice_};
}

void MonoVoiceSlot::reset() noexcept {
  held_keys_.clear();
  current_.reset();
  current_key_ = 0;
  sustain_ = false;
}

void MonoVoiceSlot::checkpoint_copy(const MonoVoiceSlot& from) {
  // Goes first because a refused copy changes nothing, so the slot's own fields are not yet
  // touched when the check fails.
  base::ensure(copy_checkpoint_node_states(voice_, from.voice_),
               "all voices admitted before copying any state");
  held_keys_ = from.held_keys_;
  current_ = from.current_;
  current_key_ = from.current_key_;
  // No set_voice_glide is needed here, since the voice copy above brought its glide state along.
  config_ = from.config_;
  sustain_ = from.sustain_;
}

}  // namespace veltrane::synth::mono
