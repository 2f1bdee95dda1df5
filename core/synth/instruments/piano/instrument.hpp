// The piano as an instrument source: modal voices, or sampled voices when it
// has a bank, on the model framework's pool, gain smoother and render loop.
// It keeps the damper pedal itself, per key, and is never wrapped in the
// sustain adapter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/synth/instruments/models/model_framework.hpp"
#include "core/synth/instruments/piano/synth.hpp"

namespace veltrane::synth {

class PianoInstrument final : public InstrumentModel<PianoVoice> {
 public:
  PianoInstrument(float sample_rate, std::uint64_t voice_count, std::optional<PianoSampleBank> bank,
                  const PianoConfig& config);

  void note_on(std::uint8_t key, float detune_cents, float velocity) override;
  void note_off(std::uint8_t key) override;
  void set_sustain_pedal(bool down) override;
  void all_notes_off() override;
  void all_sound_off() override;
  void render(std::span<float> left, std::span<float> right) override;
  void render_with_workers(std::span<float> left, std::span<float> right) override {
    render(left, right);
  }
  bool retrigger_reuses_voice() const override { return !bank_.has_value(); }
  void reset_voices() override;

  bool pedal_down() const noexcept { return pedal_; }
  bool key_down(std::uint8_t key) const noexcept {
    return key_down_[std::min<std::uint8_t>(key, 127)];
  }
  std::uint8_t key_velocity(std::uint8_t key) const noexcept {
    return velocity_[std::min<std::uint8_t>(key, 127)];
  }
  std::uint64_t held_frames(std::uint8_t key) const noexcept {
    return held_frames_[std::min<std::uint8_t>(key, 127)];
  }
  const VoicePool<PianoVoice>& pool() const noexcept { return pool_; }

 protected:
  PianoConfig sanitise(const PianoConfig& config) const override;

 private:
  void clear_keys() noexcept;

  std::optional<PianoSampleBank> bank_;
  std::array<bool, 128> key_down_{};
  std::array<std::uint8_t, 128> velocity_{};
  std::array<std::uint64_t, 128> held_frames_{};
  bool pedal_ = false;
};

// `voice_count` 1..64, 0 giving 1; a non-finite rate 48000, below 8000 8000.
std::unique_ptr<PianoInstrument> new_piano(float sample_rate, std::uint64_t voice_count,
                                           std::optional<PianoSampleBank> bank,
                                           const PianoConfig& config);

}  // namespace veltrane::synth
