// The polyphonic voice manager every instrument shares: a fixed set of
// voices with the bookkeeping that decides which voice a note takes, which
// voice a note-off releases, what the sustain pedal and hold groups keep
// sounding, and which voices render. Generic over the voice; a model supplies
// the few operations of `PoolVoice`. Runs on the thread rendering the
// instrument and allocates nothing after construction.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/storage/storage_size.hpp"
#include "core/synth/voice/note.hpp"
#include "core/synth/voice/voice_probe.hpp"

namespace veltrane::synth {

// What the pool asks of every voice. `is_gated`: sounding, its note held and
// not yet releasing. `render` adds `frames` frames into both buffers.
template <class V>
concept PoolVoice = requires(V& voice, const V& view, std::uint8_t key, float value,
                             std::span<float> buffer, std::size_t frames) {
  { view.is_sounding() } -> std::convertible_to<bool>;
  { view.is_gated() } -> std::convertible_to<bool>;
  voice.start_key(key, value, value);
  voice.release();
  voice.stop();
  voice.render(buffer, buffer, frames);
};

// Voices that identified notes can drive. The pool hands them normalised
// expressions only. `apply_channel_expression` with `snap` sets current
// values and targets (a note start), without it the targets only.
template <class V>
concept IdentifiedPoolVoice = PoolVoice<V> &&
    requires(V& voice, const NoteStart& start, const ExpressionValues& values, bool snap) {
  voice.start_identified(start);
  voice.set_expression_targets(values);
  voice.apply_channel_expression(values, snap);
};

// Voices whose render history can be copied: false when `from` is not
// admitted into this voice. `checkpoint_admits` answers the same without
// copying, so that a pool can admit every voice before it changes any.
template <class V>
concept CheckpointVoice = requires(V& voice, const V& from) {
  { voice.copy_checkpoint_node_states(from) } -> std::convertible_to<bool>;
  { std::as_const(voice).checkpoint_admits(from) } -> std::convertible_to<bool>;
};

// Voices that render side by side in groups: `lane_width()` voices a group
// at the processor's vector level (1: each alone), whether a voice may join
// the group `first` starts (itself included), and the group's render, which
// adds into both buffers exactly what each voice's `render` would, in the
// group's order.
template <class V>
concept LaneVoice = requires(const V& view, std::span<V* const> group, std::span<float> buffer,
                             std::size_t frames) {
  { V::lane_width() } -> std::convertible_to<std::size_t>;
  { view.shares_lanes_with(view) } -> std::convertible_to<bool>;
  V::render_lanes(group, buffer, buffer, frames);
};

// The most voices the pool hands one group.
inline constexpr std::size_t kPoolLaneCapacity = 16;

struct HoldRecord {
  // The note's key or identity is still pressed.
  bool key_down = false;
  // A hold group keeps the note sounding.
  bool held = false;
  HoldGroup group = 0;
  friend bool operator==(const HoldRecord&, const HoldRecord&) = default;
};

struct VoiceIdentity {
  std::uint8_t slot = 0;
  std::uint8_t pitch = 0;
  std::optional<NoteId> note_id;
  bool releasing = false;
  friend bool operator==(const VoiceIdentity&, const VoiceIdentity&) = default;
};

template <class V>
struct SelectedVoice {
  VoiceIdentity identity;
  V* voice = nullptr;
};

template <PoolVoice V>
class VoicePool {
 public:
  VoicePool(std::vector<V> voices, bool new_voice_per_note)
      : voices_(std::move(voices)),
        keys_(voices_.size(), 0),
        identities_(voices_.size()),
        stamps_(voices_.size(), 0),
        holds_(voices_.size()),
        new_voice_per_note_(new_voice_per_note) {}

  std::size_t voice_count() const noexcept { return voices_.size(); }
  std::span<V> voices() noexcept { return voices_; }
  std::span<const V> voices() const noexcept { return voices_; }
  std::span<const std::uint8_t> keys() const noexcept { return keys_; }
  std::span<const std::optional<NoteId>> identities() const noexcept { return identities_; }
  std::span<const std::uint64_t> stamps() const noexcept { return stamps_; }
  std::span<const HoldRecord> holds() const noexcept { return holds_; }
  std::uint64_t serial() const noexcept { return serial_; }
  bool sustain() const noexcept { return sustain_; }
  bool new_voice_per_note() const noexcept { return new_voice_per_note_; }

  // The voice a new note takes: the newest sounding voice of the same key
  // (key notes only, and only when reuse is allowed), else the least
  // recently started idle voice, else the oldest releasing one, else the
  // oldest of all. Nothing only on a pool without voices.
  std::optional<std::size_t> allocate_voice(std::uint8_t key, bool allow_same_key) const noexcept {
    const bool same_key_allowed = allow_same_key && !new_voice_per_note_;
    std::optional<std::size_t> same_key, idle, releasing, oldest;
    const auto earlier = [&](const std::optional<std::size_t>& chosen, std::size_t i) {
      return !chosen || stamps_[i] < stamps_[*chosen];
    };
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (!voices_[i].is_sounding()) {
        if (earlier(idle, i)) idle = i;
        continue;
      }
      if (same_key_allowed && !identities_[i] && keys_[i] == key &&
          (!same_key || stamps_[i] > stamps_[*same_key])) {
        same_key = i;
      }
      if (!voices_[i].is_gated() && earlier(releasing, i)) releasing = i;
      if (earlier(oldest, i)) oldest = i;
    }
    if (same_key) return same_key;
    if (idle) return idle;
    if (releasing) return releasing;
    return oldest;
  }

  // The pool does not test the velocity: a velocity byte of 0 becomes a
  // note-off before it gets here.
  void pool_note_on(std::uint8_t key, float detune_cents, float velocity) {
    const std::optional<std::size_t> chosen = allocate_voice(key, true);
    if (!chosen) return;
    begin_start(*chosen, key, std::nullopt);
    voices_[*chosen].start_key(key, detune_cents, velocity);
  }

  // Ends the newest pressed key note of `key`.
  void pool_note_off(std::uint8_t key) {
    std::optional<std::size_t> newest;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (identities_[i] || keys_[i] != key || !holds_[i].key_down) continue;
      if (!voices_[i].is_sounding() || !voices_[i].is_gated()) continue;
      if (!newest || stamps_[i] > stamps_[*newest]) newest = i;
    }
    if (newest) let_go(*newest);
  }

  // Ends every pressed key note of `key`.
  void pool_release_key(std::uint8_t key) {
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (identities_[i] || keys_[i] != key || !holds_[i].key_down) continue;
      if (voices_[i].is_sounding() && voices_[i].is_gated()) let_go(i);
    }
  }

  bool key_is_sounding(std::uint8_t key) const noexcept {
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (!identities_[i] && keys_[i] == key && voices_[i].is_sounding()) return true;
    }
    return false;
  }

  bool identified_note_is_sounding(NoteId id) const noexcept {
    return find_identified(id).has_value();
  }

  // Sounding voices add min(len(left), len(right)) frames, in voice order;
  // the buffers are not cleared.
  void render_voices(std::span<float> left, std::span<float> right) {
    const std::size_t frames = std::min(left.size(), right.size());
    if constexpr (LaneVoice<V>) {
      const std::size_t width = std::min<std::size_t>(V::lane_width(), kPoolLaneCapacity);
      if (width > 1) {
        render_voices_in_lanes(left, right, frames, width);
        return;
      }
    }
    for (V& voice : voices_) {
      if (voice.is_sounding()) voice.render(left, right, frames);
    }
  }

  std::size_t active_voice_count() const noexcept {
    return static_cast<std::size_t>(std::count_if(
        voices_.begin(), voices_.end(), [](const V& voice) { return voice.is_sounding(); }));
  }

  // All notes off: holds and pedal are forgotten, every gated voice releases.
  void release_all_voices() {
    clear_holds();
    for (V& voice : voices_) {
      if (voice.is_sounding() && voice.is_gated()) voice.release();
    }
  }

  // All sound off.
  void stop_all_voices() {
    clear_holds();
    for (V& voice : voices_) {
      if (voice.is_sounding()) voice.stop();
    }
  }

  // Lifting the pedal releases the gated voices that neither a key nor a
  // hold group keeps.
  void set_sustain(bool down) {
    if (down == sustain_) return;
    sustain_ = down;
    if (down) return;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (holds_[i].key_down || holds_[i].held) continue;
      if (voices_[i].is_sounding() && voices_[i].is_gated()) voices_[i].release();
    }
  }

  // Forgets every note; the voices themselves are untouched.
  void reset_bookkeeping() noexcept {
    serial_ = 0;
    std::fill(keys_.begin(), keys_.end(), std::uint8_t{0});
    std::fill(identities_.begin(), identities_.end(), std::nullopt);
    std::fill(stamps_.begin(), stamps_.end(), std::uint64_t{0});
    std::fill(holds_.begin(), holds_.end(), HoldRecord{});
    sustain_ = false;
  }

  // Identified notes never take over a voice of the same key, and an
  // identity that is already sounding is refused.
  bool start_identified_voice(const NoteStart& start) requires IdentifiedPoolVoice<V> {
    if (find_identified(start.id)) return false;
    const std::optional<std::size_t> chosen = allocate_voice(start.pitch, false);
    if (!chosen) return false;
    begin_start(*chosen, std::min<std::uint8_t>(start.pitch, 127), start.id);
    NoteStart normalised = start;
    normalised.expression = normalise_expression(start.expression);
    voices_[*chosen].start_identified(normalised);
    return true;
  }

  bool on_start(const IdentifiedNoteEvent::On& on) requires IdentifiedPoolVoice<V> {
    if (velocity_byte(on.start.velocity) == 0) return pool_key_up(on.start.id, std::nullopt);
    return start_identified_voice(on.start);
  }

  bool on_start_with_channel(const IdentifiedNoteEvent::OnChannel& on) requires
      IdentifiedPoolVoice<V> {
    if (velocity_byte(on.start.velocity) == 0) return pool_key_up(on.start.id, std::nullopt);
    if (!start_identified_voice(on.start)) return false;
    if (const std::optional<std::size_t> index = find_identified(on.start.id)) {
      voices_[*index].apply_channel_expression(
          to_expression_values(normalise_expression(on.channel)), true);
    }
    return true;
  }

  // Key up of an identified note; with a hold group the note stays until
  // that group is lifted.
  bool pool_key_up(NoteId id, std::optional<HoldGroup> hold) {
    const std::optional<std::size_t> index = find_identified(id);
    if (!index) return false;
    const std::size_t i = *index;
    if (!voices_[i].is_gated() || !holds_[i].key_down) return true;
    holds_[i] = HoldRecord{false, hold.has_value(), hold.value_or(0)};
    if (!hold && !sustain_) voices_[i].release();
    return true;
  }

  void lift_hold(HoldGroup group) {
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (!holds_[i].held || holds_[i].group != group) continue;
      holds_[i].held = false;
      if (!sustain_ && !holds_[i].key_down && voices_[i].is_sounding() && voices_[i].is_gated()) {
        voices_[i].release();
      }
    }
  }

  bool set_note_expression(NoteId id, const Expression& value) requires IdentifiedPoolVoice<V> {
    const std::optional<std::size_t> index = find_identified(id);
    if (!index) return false;
    voices_[*index].set_expression_targets(to_expression_values(normalise_expression(value)));
    return true;
  }

  bool apply_channel_expression(NoteId id,
                                const Expression& value) requires IdentifiedPoolVoice<V> {
    const std::optional<std::size_t> index = find_identified(id);
    if (!index) return false;
    voices_[*index].apply_channel_expression(to_expression_values(normalise_expression(value)),
                                             false);
    return true;
  }

  std::optional<SelectedVoice<V>> select_voice(const VoiceProbe& probe) noexcept {
    std::optional<std::size_t> index;
    if (std::holds_alternative<VoiceProbe::Newest>(probe.probe)) {
      for (std::size_t i = 0; i < voices_.size(); ++i) {
        if (voices_[i].is_sounding() && (!index || stamps_[i] >= stamps_[*index])) index = i;
      }
    } else if (const auto* slot = std::get_if<VoiceProbe::Slot>(&probe.probe)) {
      if (slot->index < voices_.size() && voices_[slot->index].is_sounding()) index = slot->index;
    } else {
      index = find_identified(std::get<VoiceProbe::Identified>(probe.probe).id);
    }
    if (!index) return std::nullopt;
    const std::size_t i = *index;
    return SelectedVoice<V>{VoiceIdentity{static_cast<std::uint8_t>(i), keys_[i], identities_[i],
                                          !voices_[i].is_gated()},
                            &voices_[i]};
  }

  // Makes this pool a copy of `from`, which has the same shape. Every voice
  // pair is admitted before any state is copied, so a refusal leaves this
  // pool as it was.
  void checkpoint_copy(const VoicePool& from) requires CheckpointVoice<V> {
    base::ensure(from.voices_.size() == voices_.size(), "checkpoint voice counts must match");
    base::ensure(from.bookkeeping_matches() && bookkeeping_matches(),
                 "checkpoint bookkeeping must match the voice count");
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      base::ensure(voices_[i].checkpoint_admits(from.voices_[i]),
                   "all voices admitted before copying any state");
    }
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      base::ensure(voices_[i].copy_checkpoint_node_states(from.voices_[i]),
                   "all voices admitted before copying any state");
    }
    std::copy(from.keys_.begin(), from.keys_.end(), keys_.begin());
    std::copy(from.identities_.begin(), from.identities_.end(), identities_.begin());
    std::copy(from.stamps_.begin(), from.stamps_.end(), stamps_.begin());
    std::copy(from.holds_.begin(), from.holds_.end(), holds_.begin());
    serial_ = from.serial_;
    new_voice_per_note_ = from.new_voice_per_note_;
    sustain_ = from.sustain_;
  }

  // Same voice count, bookkeeping of that count and every voice pair
  // admitted; two empty pools are compatible.
  bool checkpoint_compatible(const VoicePool& other) const requires CheckpointVoice<V> {
    if (voices_.size() != other.voices_.size()) return false;
    if (!bookkeeping_matches() || !other.bookkeeping_matches()) return false;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (!voices_[i].checkpoint_admits(other.voices_[i])) return false;
    }
    return true;
  }

 private:
  // Runs of consecutive sounding voices that share lanes render as groups
  // of at most `width`; the buffers receive every voice's frames in voice
  // order, as the plain loop adds them.
  void render_voices_in_lanes(std::span<float> left, std::span<float> right, std::size_t frames,
                              std::size_t width) requires LaneVoice<V> {
    std::array<V*, kPoolLaneCapacity> group;
    std::size_t count = 0;
    const auto flush = [&] {
      if (count == 1) {
        group[0]->render(left, right, frames);
      } else if (count > 1) {
        V::render_lanes(std::span<V* const>(group.data(), count), left, right, frames);
      }
      count = 0;
    };
    for (V& voice : voices_) {
      if (!voice.is_sounding()) continue;
      if (count > 0 && (count == width || !voice.shares_lanes_with(*group[0]))) flush();
      if (count == 0 && !voice.shares_lanes_with(voice)) {
        voice.render(left, right, frames);
        continue;
      }
      group[count++] = &voice;
    }
    flush();
  }

  void begin_start(std::size_t i, std::uint8_t key, std::optional<NoteId> identity) noexcept {
    ++serial_;
    stamps_[i] = serial_;
    keys_[i] = key;
    identities_[i] = identity;
    holds_[i] = HoldRecord{true, false, 0};
  }

  // The key of voice `i` was let go: the pedal keeps it, otherwise it
  // releases.
  void let_go(std::size_t i) {
    holds_[i].key_down = false;
    holds_[i].held = false;
    if (!sustain_) voices_[i].release();
  }

  std::optional<std::size_t> find_identified(NoteId id) const noexcept {
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (identities_[i] == id && voices_[i].is_sounding()) return i;
    }
    return std::nullopt;
  }

  void clear_holds() noexcept {
    std::fill(holds_.begin(), holds_.end(), HoldRecord{});
    sustain_ = false;
  }

  bool bookkeeping_matches() const noexcept {
    const std::size_t n = voices_.size();
    return keys_.size() == n && identities_.size() == n && stamps_.size() == n &&
           holds_.size() == n;
  }

  std::vector<V> voices_;
  std::vector<std::uint8_t> keys_;
  std::vector<std::optional<NoteId>> identities_;
  std::vector<std::uint64_t> stamps_;
  std::vector<HoldRecord> holds_;
  std::uint64_t serial_ = 0;
  bool new_voice_per_note_ = false;
  bool sustain_ = false;
};

// What a pool of `voice_count` voices allocates: one allocation for each of
// its five lists (voices, keys, identities, stamps, hold records), none for
// an empty one. The voices' own storage is planned with them.
template <PoolVoice V>
tl::expected<storage::StorageSize, storage::StorageLayoutError> voice_pool_storage(
    std::uint64_t voice_count) noexcept {
  using storage::array_storage_size;
  const tl::expected<storage::StorageSize, storage::StorageLayoutError> lists[] = {
      array_storage_size<V>(voice_count),
      array_storage_size<std::uint8_t>(voice_count),
      array_storage_size<std::optional<NoteId>>(voice_count),
      array_storage_size<std::uint64_t>(voice_count),
      array_storage_size<HoldRecord>(voice_count),
  };
  storage::StorageSize total;
  for (const auto& list : lists) {
    if (!list) return list;
    const auto next = storage::checked_add(total, *list);
    if (!next) return next;
    total = *next;
  }
  return total;
}

}  // namespace veltrane::synth
