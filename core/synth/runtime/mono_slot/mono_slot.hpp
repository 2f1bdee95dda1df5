// The monophonic slot of a modular program in mono play: the one voice, the
// mono configuration, the held-key table and the pedal. Every press pushes
// onto the table, every release, pedal lift or hold lift takes keys off it,
// and after each change the voice follows the table: it plays the entry the
// note priority chooses, retunes legato while the previous note is still
// held, and releases when no key is left. Built off the audio thread; every
// operation after that runs on the audio thread and allocates nothing.
//
// The type is the voice bank's mono alternative; it lives in its own
// namespace because the bank names its requirements `MonoVoiceSlot` too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/synth/patch/voicing.hpp"
#include "core/synth/runtime/modular_voice.hpp"
#include "core/synth/voice/held_key_stack.hpp"
#include "core/synth/voice/note.hpp"
#include "core/synth/voice/voice_pool.hpp"

namespace veltrane::synth::mono {

class MonoVoiceSlot {
 public:
  // A configuration whose glide is invalid is replaced by the default one
  // (glide off, legato, keep the first velocity, glide on overlap only,
  // last-note priority); the voice takes the configuration's glide.
  MonoVoiceSlot(ModularVoice voice, const MonoConfig& config);

  // The trigger is the identity just pressed, if any: only a new press of
  // the entry already playing sounds it again. `legato` is the legato test
  // taken before the table changed.
  void follow_held_keys(std::optional<HeldKeyIdentity> trigger, bool legato);

  // --- Key notes ---
  // A velocity byte of 0 releases the key instead. False when the table is
  // full (the press is dropped) or, for a release, as `release_key`.
  bool press_key(std::uint8_t key, float detune_cents, float velocity);
  // Releases a key or identity; with a hold group the entry stays until the
  // group is lifted. False when neither the table nor the playing voice
  // knows the identity.
  bool release_key(const HeldKeyIdentity& identity, std::optional<HoldGroup> hold);

  // --- Identified notes ---
  // Refused when the identity is already held or is still sounding on the
  // voice, or when the table refuses it.
  bool press(const NoteStart& start, const Expression& channel);
  bool set_note_expression(NoteId id, const Expression& value);
  bool set_channel_expression(NoteId id, const Expression& value);
  void lift_hold(HoldGroup group);

  // --- Whole-slot events ---
  void set_sustain_pedal(bool down);
  void all_notes_off();
  void all_sound_off();
  // Mono options changed while playing: an invalid glide is refused.
  bool set_config(const MonoConfig& config);
  // The channel-wide expression (already normalised by the caller).
  void set_expression(const ExpressionValues& values) noexcept;

  // --- Queries ---
  bool is_sounding() const noexcept { return voice_.is_sounding(); }
  // Held in the table, or still sounding on the voice.
  bool note_is_sounding(NoteId id) const noexcept;
  bool key_is_sounding(std::uint8_t key) const noexcept;
  // Playing: sounding, gated and not fading.
  bool is_playing() const noexcept { return voice_.is_gated(); }
  // The voice plays, its entry is known and still in the table.
  bool legato_test() const noexcept;

  // Adds the voice's block into both buffers when it sounds.
  void render(std::span<float> left, std::span<float> right);
  // The voice to observe: none while silent or before the first note.
  std::optional<SelectedVoice<ModularVoice>> select_voice(const VoiceProbe& probe);

  // Forgets every held key, the current note and the pedal; the voice is
  // reset by the caller.
  void reset() noexcept;
  // The voice, then the held keys, current note, configuration and pedal of
  // `from`, which plays the same program.
  void checkpoint_copy(const MonoVoiceSlot& from);

  ModularVoice& voice() noexcept { return voice_; }
  const ModularVoice& voice() const noexcept { return voice_; }
  const MonoConfig& config() const noexcept { return config_; }
  const std::optional<HeldKeyIdentity>& current() const noexcept { return current_; }
  std::uint8_t current_key() const noexcept { return current_key_; }
  const HeldKeyStack& held_keys() const noexcept { return held_keys_; }
  bool sustain() const noexcept { return sustain_; }

 private:
  ModularVoice voice_;
  MonoConfig config_;
  std::optional<HeldKeyIdentity> current_;
  HeldKeyStack held_keys_;
  bool sustain_ = false;
  std::uint8_t current_key_ = 0;
};

MonoConfig valid_mono_config(const MonoConfig& config) noexcept;

}  // namespace veltrane::synth::mono
