/*
 * Keeps a table of which keys are down, how hard they were struck and how long they have been
 * held, beside the pool that makes the sound. A key-up reaches the pool at once when the pedal is
 * up; otherwise it waits until set_sustain_pedal() lifts the pedal and releases every key not
 * down. The calls that silence or reset the instrument clear this table first, so that it agrees
 * with the pool.
 */
#include "core/synth/instruments/piano/instrument.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/synth/voice/note.hpp"

namespace veltrane::synth {
namespace {

std::vector<PianoVoice> piano_voices(float rate, std::uint64_t count,
                                     const std::optional<PianoSampleBank>& bank,
                                     const PianoConfig& config) {
  std::vector<PianoVoice> voices;
  const std::size_t n = model_voice_count(count);
  voices.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The choice is the same for the whole pool: with a bank every voice is sampled, without one
    // every voice is modal.
    voices.push_back(bank ? PianoVoice::sampled(rate, *bank, config)
                          : PianoVoice::modal(rate, config));
  }
  return voices;
}

}  // namespace

// The base is initialised before bank_, so the voices and has_value() read the bank before it is
// moved from.
PianoInstrument::PianoInstrument(float sample_rate, std::uint64_t voice_count,
                                 std::optional<PianoSampleBank> bank, const PianoConfig& config)
    : InstrumentModel<PianoVoice>(model_sample_rate(sample_rate),
                                  piano_voices(model_sample_rate(sample_rate), voice_count, bank,
                                               accept_piano_config(config)),
                                  accept_piano_config(config), bank.has_value()),
      bank_(std::move(bank)) {}

PianoConfig PianoInstrument::sanitise(const PianoConfig& config) const {
  return accept_piano_config(config);
}

void PianoInstrument::note_on(std::uint8_t key, float detune_cents, float velocity) {
  const std::uint8_t k = std::min<std::uint8_t>(key, 127);
  const std::uint8_t byte = velocity_byte(velocity);
  // A strike whose velocity rounds to byte 0 acts as a key-up, as in MIDI, and still honours the
  // pedal.
  if (byte == 0) {
    note_off(k);
    return;
  }
  key_down_[k] = true;
  velocity_[k] = byte;
  held_frames_[k] = 0;
  pool_.pool_note_on(k, detune_cents, velocity);
}

void PianoInstrument::note_off(std::uint8_t key) {
  const std::uint8_t k = std::min<std::uint8_t>(key, 127);
  // Ignores a key-up for a key that is not down, so a repeated one sends no second release to the
  // pool. velocity_ keeps the last strike's value after a key-up.
  if (!key_down_[k]) return;
  key_down_[k] = false;
  held_frames_[k] = 0;
  // With the pedal down the voices keep their key-down mark and sound on.
  if (!pedal_) pool_.pool_release_key(k);
}

void PianoInstrument::set_sustain_pedal(bool down) {
  if (down == pedal_) return;
  pedal_ = down;
  if (down) return;
  // If key 60 was let go under the pedal and key 64 is still held, this releases 60 and leaves 64
  // sounding.
  for (std::uint8_t k = 0; k < 128; ++k) {
    if (!key_down_[k]) pool_.pool_release_key(k);
  }
}

void PianoInstrument::clear_keys() noexcept {
  key_down_.fill(false);
  velocity_.fill(0);
  held_frames_.fill(0);
  pedal_ = false;
}

void PianoInstrument::all_notes_off() {
  clear_keys();
  pool_.release_all_voices();
}

void PianoInstrument::all_sound_off() {
  clear_keys();
  pool_.stop_all_voices();
}

void PianoInstrument::render(std::span<float> left, std::span<float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames == 0) return;
  for (std::size_t k = 0; k < 128; ++k) {
    if (!key_down_[k]) continue;
    // The count stops at its maximum instead of wrapping to a small number.
    const std::uint64_t room = UINT64_MAX - held_frames_[k];
    held_frames_[k] += std::min<std::uint64_t>(room, frames);
  }
  InstrumentModel<PianoVoice>::render(left, right);
}

void PianoInstrument::reset_voices() {
  clear_keys();
  InstrumentModel<PianoVoice>::reset_voices();
}

std::unique_ptr<PianoInstrument> new_piano(float sample_rate, std::uint64_t voice_count,
                                           std::optional<PianoSampleBank> bank,
                                           const PianoConfig& config) {
  return std::make_unique<PianoInstrument>(sample_rate, voice_count, std::move(bank), config);
}

}  // namespace veltrane::synth
