// The subtractive model: two band-limited oscillators with octave and
// detune, a noise source, a resonant low-pass state-variable filter swept by
// its own envelope, key tracking and velocity, an amplitude envelope and a
// sine vibrato on both oscillators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/filter/state_variable.hpp"
#include "core/synth/instruments/models/model_framework.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"

namespace veltrane::synth {

// Envelopes as every model's, the other values clamped to their ranges with
// their defaults for non-finite ones; the cutoff at most 0.45 x `sample_rate`.
SubtractiveConfig sanitise_subtractive_settings(const SubtractiveConfig& settings,
                                                float sample_rate) noexcept;

// The noise seed of the voice at `index` in its pool: odd, never 0.
std::uint32_t subtractive_noise_seed(std::size_t index) noexcept;

class SubtractiveVoice {
 public:
  using Settings = SubtractiveConfig;

  SubtractiveVoice(float sample_rate, std::uint32_t seed,
                   const SubtractiveConfig& settings) noexcept;

  bool is_sounding() const noexcept { return amp_envelope_.stage != EnvelopeStage::Idle; }
  bool is_gated() const noexcept {
    return is_sounding() && amp_envelope_.stage != EnvelopeStage::Release && !fading_;
  }
  void start_key(std::uint8_t key, float detune_cents, float velocity) noexcept;
  void release() noexcept {
    model_envelope_release(filter_envelope_);
    model_envelope_release(amp_envelope_);
  }
  void stop() noexcept { fading_ = true; }
  void render(std::span<float> left, std::span<float> right, std::size_t frames) noexcept;
  void apply_settings(const SubtractiveConfig& settings) noexcept;
  void reset() noexcept;

  const filter::TptStateVariableFilter& filter() const noexcept { return filter_; }
  const PolyBlepOscillator& oscillator(std::size_t i) const noexcept {
    return i == 0 ? osc1_ : osc2_;
  }
  std::uint32_t noise_state() const noexcept { return noise_state_; }
  const AdsrEnvelope& amp_envelope() const noexcept { return amp_envelope_; }

 private:
  void clear() noexcept;

  AdsrEnvelope filter_envelope_;
  AdsrEnvelope amp_envelope_;
  filter::TptStateVariableFilter filter_;
  std::uint32_t noise_seed_;
  std::uint32_t noise_state_;
  float sample_rate_;
  float note_ = 60.0f;
  float velocity_ = 0.0f;
  float velocity_gain_ = 0.0f;
  float fade_gain_ = 1.0f;
  float fade_coefficient_;
  bool fading_ = false;
  PolyBlepOscillator osc1_;
  PolyBlepOscillator osc2_;
  SubtractiveConfig settings_;
  float vibrato_phase_ = 0.0f;
  float vibrato_increment_ = 0.0f;
};

class SubtractiveModel final : public InstrumentModel<SubtractiveVoice> {
 public:
  SubtractiveModel(float sample_rate, std::uint64_t voice_count, const SubtractiveConfig& settings);

 protected:
  SubtractiveConfig sanitise(const SubtractiveConfig& settings) const override {
    return sanitise_subtractive_settings(settings, sample_rate_);
  }

 private:
  float sample_rate_;
};

}  // namespace veltrane::synth
