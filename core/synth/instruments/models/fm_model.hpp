// The four-operator phase-modulation model: per voice four sine operators,
// each with its ratio, detune, level, velocity sensitivity and envelope,
// routed by one of six fixed algorithms, with self-feedback on the fourth.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/synth/instruments/models/model_framework.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"

namespace veltrane::synth {

// Each setting clamped to its range, a non-finite value taking its default;
// the algorithm is kept as it is.
FmConfig sanitise_fm_settings(const FmConfig& settings) noexcept;

class FmVoice {
 public:
  using Settings = FmConfig;

  FmVoice(float sample_rate, const FmConfig& settings) noexcept;

  // Sounding: a carrier envelope is not Idle.
  bool is_sounding() const noexcept;
  bool is_gated() const noexcept;
  void start_key(std::uint8_t key, float detune_cents, float velocity) noexcept;
  void release() noexcept;
  void stop() noexcept { fading_ = true; }
  void render(std::span<float> left, std::span<float> right, std::size_t frames) noexcept;
  void apply_settings(const FmConfig& settings) noexcept;
  void reset() noexcept;

  const AdsrEnvelope& envelope(std::size_t op) const noexcept { return envelopes_[op]; }
  double increment(std::size_t op) const noexcept { return increments_[op]; }
  float output_level(std::size_t op) const noexcept { return output_levels_[op]; }
  bool fading() const noexcept { return fading_; }
  float fade_gain() const noexcept { return fade_gain_; }

 private:
  bool sounding_under(const std::array<std::uint8_t, 4>& carriers) const noexcept;
  void derive_algorithm() noexcept;
  void derive_pitch_and_levels() noexcept;
  void clear() noexcept;

  std::array<double, 4> phases_{};
  std::array<double, 4> increments_{};
  std::array<AdsrEnvelope, 4> envelopes_{};
  std::array<float, 4> output_levels_{};
  std::array<float, 2> feedback_memory_{};
  float sample_rate_;
  std::array<std::uint8_t, 4> modulators_{};
  float carrier_normalisation_ = 1.0f;
  float feedback_phase_ = 0.0f;
  float note_ = 60.0f;
  float velocity_ = 0.0f;
  float velocity_squared_ = 0.0f;
  float fade_gain_ = 1.0f;
  FmConfig settings_;
  std::array<std::uint8_t, 4> carriers_{};
  bool fading_ = false;
  float fade_coefficient_;
};

class FmModel final : public InstrumentModel<FmVoice> {
 public:
  FmModel(float sample_rate, std::uint64_t voice_count, const FmConfig& settings);

 protected:
  FmConfig sanitise(const FmConfig& settings) const override {
    return sanitise_fm_settings(settings);
  }
};

}  // namespace veltrane::synth
