// The pluck model: one string waveguide per voice, plucked by shaped noise
// at note start and left to ring; a note-off shortens the ring to 80 ms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/synth/instruments/models/model_framework.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/instruments/strings/string_waveguide.hpp"

namespace veltrane::synth {

// Non-finite fields take 2.5, 0.35, 0.8, 0.2 and 1; then decay 0.05..=20 s,
// the rest 0..=1 and gain 0..=4.
PluckConfig sanitise_pluck_settings(const PluckConfig& settings) noexcept;

class PluckVoice {
 public:
  using Settings = PluckConfig;

  PluckVoice(float sample_rate, const PluckConfig& settings);

  bool is_sounding() const noexcept { return string_.energy() > 1e-9f; }
  bool is_gated() const noexcept { return is_sounding() && !releasing_ && !fading_; }
  void start_key(std::uint8_t key, float detune_cents, float velocity) noexcept;
  void release() noexcept;
  void stop() noexcept { fading_ = true; }
  void render(std::span<float> left, std::span<float> right, std::size_t frames) noexcept;
  void apply_settings(const PluckConfig& settings) noexcept;
  void reset() noexcept;

  const StringWaveguide& string() const noexcept { return string_; }
  bool releasing() const noexcept { return releasing_; }
  bool fading() const noexcept { return fading_; }
  float fade_gain() const noexcept { return fade_gain_; }
  float fade_coefficient() const noexcept { return fade_coefficient_; }

 private:
  void clear() noexcept;
  void take_damping_and_decay() noexcept;

  StringWaveguide string_;
  PluckConfig settings_;
  float fade_gain_ = 1.0f;
  float fade_coefficient_;
  bool releasing_ = false;
  bool fading_ = false;
};

// The voice operations the pool drives: the render adds the voice's samples
// over the shorter slice.
void pluck_voice_render_add(PluckVoice& voice, std::span<float> left, std::span<float> right);
void pluck_voice_note_on(PluckVoice& voice, std::uint8_t key, float detune_cents, float velocity);

class PluckModel final : public InstrumentModel<PluckVoice> {
 public:
  PluckModel(float sample_rate, std::uint64_t voice_count, const PluckConfig& settings);

 protected:
  PluckConfig sanitise(const PluckConfig& settings) const override {
    return sanitise_pluck_settings(settings);
  }
};

}  // namespace veltrane::synth
