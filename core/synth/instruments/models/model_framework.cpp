/*
 * Holds the conversions the instrument models share: raw rates, counts, keys and velocities become
 * bounded values, and time constants become per-sample coefficients. Non-finite floats are caught
 * before clamping, so a NaN does not reach the oscillators through these inputs.
 */
#include "core/synth/instruments/models/model_framework.hpp"

#include <algorithm>
#include <cmath>

#include "core/math/math.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"

namespace veltrane::synth {

float model_sample_rate(float requested) noexcept {
  if (!std::isfinite(requested)) return 48000.0f;
  return std::max(requested, 8000.0f);
}

std::size_t model_voice_count(std::uint64_t requested) noexcept {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(requested, 1, kModelMostVoices));
}

float model_fade_coefficient(float sample_rate) noexcept {
  // 6.9077554 is ln 1000, so the gain reaches 0.001 after 3 ms: 144 samples at 48000, with a
  // factor near 0.953.
  return math::exp(-6.9077554f / (0.003f * sample_rate));
}

float model_gain_coefficient(float sample_rate) noexcept {
  const float samples = 0.015f * sample_rate;
  // With hardly any samples to smooth over, a coefficient of 1 jumps straight to the target.
  if (!(samples > 0x1p-23f)) return 1.0f;
  return 1.0f - math::exp(-1.0f / samples);
}

float model_smoother_advance(float current, float target, float coefficient,
                             std::size_t frames) noexcept {
  // Each step leaves (1 - coefficient) of the distance, so n steps leave that factor to the power
  // n. At 48000, 720 frames leave about 37 percent.
  const double steps = static_cast<double>(std::min<std::size_t>(frames, 0x7fffffff));
  return static_cast<float>(static_cast<double>(current - target) *
                                math::pow(1.0 - static_cast<double>(coefficient), steps) +
                            static_cast<double>(target));
}

float model_note_frequency(float note) noexcept {
  const float n = std::isfinite(note) ? std::clamp(note, -150.0f, 150.0f) : 69.0f;
  // Twelve keys double the frequency: 69 gives 440 Hz and 81 gives 880 Hz.
  return 440.0f * math::exp2((n - 69.0f) / 12.0f);
}

float model_note(std::uint8_t key, float detune_cents) noexcept {
  const float detune = std::isfinite(detune_cents) ? detune_cents : 0.0f;
  // Key 60 with 50 cents becomes 60.5. A large detune is not limited here but in
  // model_note_frequency.
  return static_cast<float>(std::min<std::uint8_t>(key, 127)) + detune / 100.0f;
}

float model_velocity(float velocity) noexcept {
  return std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
}

AdsrEnvelope model_envelope(float sample_rate, const AdsrConfig& config) noexcept {
  return prepare_adsr_envelope_at_rate(sample_rate, sanitise_model_envelope(config));
}

void model_envelope_settings(AdsrEnvelope& envelope, const AdsrConfig& config) noexcept {
  AdsrConfig sanitised = sanitise_model_envelope(config);
  prepare_adsr_envelope(envelope, sanitised);
}

}  // namespace veltrane::synth
