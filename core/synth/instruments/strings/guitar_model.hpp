// The guitar model: per voice a string waveguide with a smoothstep attack
// through a body resonator, the voices mixed with the model's smoothed gain
// and pan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/synth/instruments/models/model_framework.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/instruments/strings/guitar_body.hpp"
#include "core/synth/instruments/strings/string_waveguide.hpp"

namespace veltrane::synth {

inline constexpr std::uint32_t kGuitarSeed = 1730458497;

// Non-finite fields take their defaults (4.2, 0.3, 0.72, 0.18, 0.6, 110,
// 0.65, 1, 0, 0.75), then each is clamped to its range; seed 0 becomes
// 1730458497.
GuitarConfig sanitise_guitar_settings(const GuitarConfig& settings) noexcept;
// The noise seed of string `index`: ((index + 1) x 2654435769) XOR seed, 0
// becoming the waveguide's default.
std::uint32_t guitar_string_seed(std::uint64_t index, std::uint32_t seed) noexcept;
// 1 / max(attack samples, 1): the attack ramp's step.
float guitar_attack_increment(float attack_ms, float sample_rate) noexcept;
// Left sqrt(1 - pan), right sqrt(1 + pan).
float guitar_left_pan(float pan) noexcept;
float guitar_right_pan(float pan) noexcept;

class GuitarVoice {
 public:
  using Settings = GuitarConfig;

  GuitarVoice(float sample_rate, std::size_t index, const GuitarConfig& settings);

  bool is_sounding() const noexcept { return active_; }
  bool is_gated() const noexcept { return active_ && !releasing_ && !fading_; }
  void start_key(std::uint8_t key, float detune_cents, float velocity) noexcept;
  void release() noexcept;
  void stop() noexcept { fading_ = true; }
  void render(std::span<float> left, std::span<float> right, std::size_t frames) noexcept;
  void apply_settings(const GuitarConfig& settings) noexcept;
  void reset() noexcept;

  // The string energy after the pluck.
  float pluck(std::uint8_t key, float detune_cents, float velocity) noexcept;

  const StringWaveguide& string() const noexcept { return string_; }
  float attack_level() const noexcept { return attack_level_; }
  float output_energy() const noexcept { return output_energy_; }
  bool releasing() const noexcept { return releasing_; }
  bool plucked() const noexcept { return plucked_; }
  std::uint8_t last_key() const noexcept { return last_key_; }

 private:
  void clear() noexcept;
  void take_settings() noexcept;

  StringWaveguide string_;
  GuitarBody body_;
  GuitarConfig settings_;
  std::size_t index_;
  float sample_rate_;
  float attack_level_ = 0.0f;
  float attack_increment_ = 1.0f;
  float output_energy_ = 0.0f;
  float energy_coefficient_;
  float fade_gain_ = 1.0f;
  float fade_coefficient_;
  std::uint8_t last_key_ = 0;
  bool plucked_ = false;
  bool releasing_ = false;
  bool active_ = false;
  bool fading_ = false;
};

// The voice operations the pool drives. The render adds the voice into both
// slices; the note-on answers the string energy after the pluck.
void guitar_voice_render_add(GuitarVoice& voice, std::span<float> left, std::span<float> right);
float guitar_voice_note_on(GuitarVoice& voice, std::uint8_t key, float detune_cents,
                           float velocity);
void guitar_voice_release(GuitarVoice& voice);

class GuitarModel final : public InstrumentModel<GuitarVoice> {
 public:
  GuitarModel(float sample_rate, std::uint64_t voice_count, const GuitarConfig& settings);

  void apply_settings(const InstrumentSettings& settings) override;
  void render(std::span<float> left, std::span<float> right) override;
  void render_with_workers(std::span<float> left, std::span<float> right) override {
    render(left, right);
  }
  void reset_voices() override;

  float left_pan_current() const noexcept { return left_pan_current_; }
  float right_pan_current() const noexcept { return right_pan_current_; }

 protected:
  GuitarConfig sanitise(const GuitarConfig& settings) const override {
    return sanitise_guitar_settings(settings);
  }

 private:
  float left_pan_current_;
  float left_pan_target_;
  float right_pan_current_;
  float right_pan_target_;
};

}  // namespace veltrane::synth
