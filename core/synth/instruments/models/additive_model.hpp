// The additive model: up to 32 sine partials per voice with a spectral
// roll-off, an odd/even balance, inharmonic stretch and faster decay of the
// upper partials, under one amplitude envelope.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/synth/instruments/models/model_framework.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"

namespace veltrane::synth {

// Size of every per-partial table; compute_partials limits the configured count to it, so render
// can index without a check.
inline constexpr std::size_t kAdditiveMostPartials = 32;

class AdditiveVoice {
 public:
  using Settings = AdditiveConfig;

  AdditiveVoice(float sample_rate, const AdditiveConfig& settings) noexcept;

  bool is_sounding() const noexcept { return envelope_.stage != EnvelopeStage::Idle; }
  // True while the key counts as held: a released or fading voice still sounds but is no longer
  // gated.
  bool is_gated() const noexcept {
    return is_sounding() && envelope_.stage != EnvelopeStage::Release && !fading_;
  }
  void start_key(std::uint8_t key, float detune_cents, float velocity) noexcept;
  void release() noexcept { model_envelope_release(envelope_); }
  // Only raises the flag; render applies the fade and then clears the voice. On an idle voice the
  // flag stays up until the next start_key or reset.
  void stop() noexcept { fading_ = true; }
  void render(std::span<float> left, std::span<float> right, std::size_t frames) noexcept;
  void apply_settings(const AdditiveConfig& settings) noexcept;
  void reset() noexcept;

  const AdsrEnvelope& envelope() const noexcept { return envelope_; }
  std::span<const float> amplitudes() const noexcept { return amplitudes_; }
  std::span<const float> increments() const noexcept { return increments_; }
  std::span<const float> phases() const noexcept { return phases_; }
  std::span<const float> decay_factors() const noexcept { return decay_factors_; }

 private:
  void compute_partials() noexcept;
  void clear() noexcept;

  AdsrEnvelope envelope_;
  AdditiveConfig settings_;
  // Position within the cycle, from 0 up to 1, not in radians.
  std::array<float, kAdditiveMostPartials> phases_{};
  // Cycles per sample; 0 for a muted or unused partial.
  std::array<float, kAdditiveMostPartials> increments_{};
  // Normalised levels. An exact 0 makes render skip the partial, so its phase and decay stand
  // still too.
  std::array<float, kAdditiveMostPartials> amplitudes_{};
  // Running brightness decay of each partial, set back to 1 by start_key and multiplied by
  // decay_factors_ on each sample.
  std::array<float, kAdditiveMostPartials> partial_envelopes_{};
  std::array<float, kAdditiveMostPartials> decay_factors_{};
  std::size_t partial_count_ = 1;
  // Must stay declared before fade_coefficient_, whose initialiser reads it.
  float sample_rate_;
  float note_ = 60.0f;
  // Squaring makes half velocity play at a quarter of the amplitude.
  float velocity_squared_ = 0.0f;
  float fade_gain_ = 1.0f;
  float fade_coefficient_;
  bool fading_ = false;
};

class AdditiveModel final : public InstrumentModel<AdditiveVoice> {
 public:
  AdditiveModel(float sample_rate, std::uint64_t voice_count, const AdditiveConfig& settings);

 protected:
  // Called by the base's apply_settings, so voices receive only cleaned values.
  AdditiveConfig sanitise(const AdditiveConfig& settings) const override {
    return sanitise_additive_settings(settings);
  }
};

}  // namespace veltrane::synth
