// Where a modular instrument keeps its voices: a polyphonic pool, or one
// monophonic voice with its held keys for patches played in mono. Every
// operation the host performs on its voices goes through the bank, which
// forwards it by mode; the mode is fixed at construction. Operations that
// pair two banks are defined only between banks of the same mode.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/synth/voice/held_key_stack.hpp"
#include "core/synth/voice/voice_pool.hpp"

namespace veltrane::synth {

// What the bank asks of the monophonic slot: its one voice of type `Voice`
// with the mono state (current note, held keys, pedal) around it. Presses
// and key-ups report whether the note was taken or found.
//   press: an identified key with its channel expression
//     (`mono_mapping_voice_press_key`); press_key: a key note;
//   release_key: `mono_mapping_voice_release_key` with the slot's pedal;
//   set_note_expression: `mono_voice_expression`;
//   note_is_sounding: `mono_voice_note_is_sounding`;
//   set_expression: the voice's channel-wide expression;
//   reset: held keys emptied, no current note, pedal up.
template <class M, class Voice>
concept MonoVoiceSlot = requires(M& slot, const M& view, const NoteStart& start,
                                 const Expression& expression, const HeldKeyIdentity& identity,
                                 std::optional<HoldGroup> hold, HoldGroup group, NoteId id,
                                 std::uint8_t key, float value, const ExpressionValues& values,
                                 std::span<float> buffer, const VoiceProbe& probe) {
  { slot.press(start, expression) } -> std::convertible_to<bool>;
  { slot.press_key(key, value, value) } -> std::convertible_to<bool>;
  { slot.release_key(identity, hold) } -> std::convertible_to<bool>;
  { slot.set_note_expression(id, expression) } -> std::convertible_to<bool>;
  { slot.set_channel_expression(id, expression) } -> std::convertible_to<bool>;
  slot.lift_hold(group);
  { view.note_is_sounding(id) } -> std::convertible_to<bool>;
  { view.is_sounding() } -> std::convertible_to<bool>;
  slot.set_expression(values);
  slot.render(buffer, buffer);
  { slot.select_voice(probe) } -> std::same_as<std::optional<SelectedVoice<Voice>>>;
  slot.reset();
  { slot.voice() } -> std::same_as<Voice&>;
};

template <PoolVoice PolyVoice, class MonoSlot>
requires MonoVoiceSlot<MonoSlot, PolyVoice>
class VoiceBank {
 public:
  using Pool = VoicePool<PolyVoice>;

  // A polyphonic bank never gives a new voice to a repeated key.
  static VoiceBank poly(std::vector<PolyVoice> voices) {
    return VoiceBank(Pool(std::move(voices), false));
  }
  // The mono slot lives in its own block so that the bank stays small.
  static VoiceBank mono(std::unique_ptr<MonoSlot> slot) {
    base::ensure(slot != nullptr, "a mono voice bank holds its slot");
    return VoiceBank(std::move(slot));
  }

  bool is_mono() const noexcept { return mode_.index() == 1; }
  // The pedal does not pass through the bank: the host reaches the pool or
  // the slot directly. Null in the other mode.
  Pool* poly_pool() noexcept { return std::get_if<Pool>(&mode_); }
  MonoSlot* mono_slot() noexcept {
    auto* slot = std::get_if<std::unique_ptr<MonoSlot>>(&mode_);
    return slot ? slot->get() : nullptr;
  }
  const Pool* poly_pool() const noexcept { return std::get_if<Pool>(&mode_); }
  const MonoSlot* mono_slot() const noexcept {
    const auto* slot = std::get_if<std::unique_ptr<MonoSlot>>(&mode_);
    return slot ? slot->get() : nullptr;
  }

  bool identified_note_event(const IdentifiedNoteEvent& event) requires
      IdentifiedPoolVoice<PolyVoice> {
    using E = IdentifiedNoteEvent;
    if (MonoSlot* slot = mono_slot()) {
      return std::visit(
          base::Overloaded{
              [&](const E::On& on) { return bool(slot->press(on.start, Expression{})); },
              [&](const E::OnChannel& on) { return bool(slot->press(on.start, on.channel)); },
              [&](const E::Off& off) {
                return bool(slot->release_key(HeldKeyIdentity::note(off.id), std::nullopt));
              },
              [&](const E::KeyUp& up) {
                return bool(slot->release_key(HeldKeyIdentity::note(up.id), up.hold));
              },
              [&](const E::Expression& change) {
                return bool(slot->set_note_expression(change.id, change.value));
              },
              [&](const E::ChannelExpression& change) {
                return bool(slot->set_channel_expression(change.id, change.value));
              },
              [&](const E::LiftHold& lift) {
                slot->lift_hold(lift.group);
                return true;
              },
          },
          event.event);
    }
    Pool& pool = std::get<Pool>(mode_);
    return std::visit(base::Overloaded{
                          [&](const E::On& on) { return pool.on_start(on); },
                          [&](const E::OnChannel& on) { return pool.on_start_with_channel(on); },
                          [&](const E::Off& off) { return pool.pool_key_up(off.id, std::nullopt); },
                          [&](const E::KeyUp& up) { return pool.pool_key_up(up.id, up.hold); },
                          [&](const E::Expression& change) {
                            return pool.set_note_expression(change.id, change.value);
                          },
                          [&](const E::ChannelExpression& change) {
                            return pool.apply_channel_expression(change.id, change.value);
                          },
                          [&](const E::LiftHold& lift) {
                            pool.lift_hold(lift.group);
                            return true;
                          },
                      },
                      event.event);
  }

  void note_on(std::uint8_t key, float detune_cents, float velocity) {
    if (MonoSlot* slot = mono_slot()) {
      slot->press_key(key, detune_cents, velocity);
    } else {
      std::get<Pool>(mode_).pool_note_on(key, detune_cents, velocity);
    }
  }

  void note_off(std::uint8_t key) {
    if (MonoSlot* slot = mono_slot()) {
      const auto clamped = static_cast<std::uint8_t>(std::min<unsigned>(key, 127));
      slot->release_key(HeldKeyIdentity::key(clamped), std::nullopt);
    } else {
      std::get<Pool>(mode_).pool_note_off(key);
    }
  }

  bool identified_note_is_sounding(NoteId id) const {
    if (const MonoSlot* slot = mono_slot()) return slot->note_is_sounding(id);
    return std::get<Pool>(mode_).identified_note_is_sounding(id);
  }

  std::size_t active_voice_count() const {
    if (const MonoSlot* slot = mono_slot()) return slot->is_sounding() ? 1 : 0;
    return std::get<Pool>(mode_).active_voice_count();
  }

  // A zone- or channel-wide expression for every voice, in order.
  void set_global_expression(const Expression& value) requires
      requires(PolyVoice& voice, const ExpressionValues& values) {
    voice.set_expression(values);
  }
  {
    const ExpressionValues values = to_expression_values(value);
    if (MonoSlot* slot = mono_slot()) {
      slot->set_expression(values);
      return;
    }
    for (PolyVoice& voice : std::get<Pool>(mode_).voices()) voice.set_expression(values);
  }

  // A per-voice step (transport frame, node controls, envelope settings,
  // staged render, a preflighted mapping) on the one voice or every voice,
  // in order.
  template <class Step>
  void for_each_voice(Step&& step) {
    if (MonoSlot* slot = mono_slot()) {
      step(slot->voice());
      return;
    }
    for (PolyVoice& voice : std::get<Pool>(mode_).voices()) step(voice);
  }

  // Installs into every voice in order, stopping at the first refusal; true
  // only when every voice accepted.
  template <class Install>
  bool install_each(Install&& install) {
    if (MonoSlot* slot = mono_slot()) return bool(install(slot->voice()));
    for (PolyVoice& voice : std::get<Pool>(mode_).voices()) {
      if (!install(voice)) return false;
    }
    return true;
  }

  // Only sounding voices render in a poly bank.
  void render(std::span<float> left, std::span<float> right) {
    if (MonoSlot* slot = mono_slot()) {
      slot->render(left, right);
    } else {
      std::get<Pool>(mode_).render_voices(left, right);
    }
  }

  std::optional<SelectedVoice<PolyVoice>> select_voice(const VoiceProbe& probe) {
    if (MonoSlot* slot = mono_slot()) return slot->select_voice(probe);
    return std::get<Pool>(mode_).select_voice(probe);
  }

  // Before the voices are prepared for a new run.
  void reset() {
    if (MonoSlot* slot = mono_slot()) {
      slot->reset();
    } else {
      std::get<Pool>(mode_).reset_bookkeeping();
    }
  }

  // Render history: twins are built from the same plan, so a mode mismatch
  // is an internal error.
  void checkpoint_copy(const VoiceBank& from) requires CheckpointVoice<PolyVoice> &&
      requires(MonoSlot& slot, const MonoSlot& other) {
    slot.checkpoint_copy(other);
  }
  {
    base::ensure(is_mono() == from.is_mono(), "checkpoint bank modes must match");
    if (MonoSlot* slot = mono_slot()) {
      slot->checkpoint_copy(*from.mono_slot());
    } else {
      std::get<Pool>(mode_).checkpoint_copy(std::get<Pool>(from.mode_));
    }
  }

  // Banks of different modes never share a shape.
  bool same_shape(const VoiceBank& other) const requires
      requires(const PolyVoice& voice, const MonoSlot& slot) {
    { voice.same_shape(voice) } -> std::convertible_to<bool>;
    { slot.same_shape(slot) } -> std::convertible_to<bool>;
  }
  {
    if (is_mono() != other.is_mono()) return false;
    if (const MonoSlot* slot = mono_slot()) return bool(slot->same_shape(*other.mono_slot()));
    const std::span<const PolyVoice> ours = std::get<Pool>(mode_).voices();
    const std::span<const PolyVoice> theirs = std::get<Pool>(other.mode_).voices();
    if (ours.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (!ours[i].same_shape(theirs[i])) return false;
    }
    return true;
  }

  // Staged rendering copies a bank into its cold-frame twin and back with
  // the copy of their shared mode: `poly_copy(pool, twin_pool)` or
  // `mono_copy(slot, twin_slot)`.
  template <class PolyCopy, class MonoCopy>
  void cold_frame_twin_copy(VoiceBank& twin, PolyCopy&& poly_copy, MonoCopy&& mono_copy) {
    base::ensure(is_mono() == twin.is_mono(), "cold frame twins retain one bank topology");
    if (MonoSlot* slot = mono_slot()) {
      mono_copy(*slot, *twin.mono_slot());
    } else {
      poly_copy(std::get<Pool>(mode_), std::get<Pool>(twin.mode_));
    }
  }

 private:
  explicit VoiceBank(Pool pool) : mode_(std::in_place_index<0>, std::move(pool)) {}
  explicit VoiceBank(std::unique_ptr<MonoSlot> slot)
      : mode_(std::in_place_index<1>, std::move(slot)) {}

  std::variant<Pool, std::unique_ptr<MonoSlot>> mode_;
};

}  // namespace veltrane::synth
