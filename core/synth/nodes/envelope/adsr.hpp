// The four-stage ADSR envelope's prepared coefficients, in binary32 (the
// ordinary law) and binary64 (the accurate law): sanitised settings and the
// per-sample approach coefficients of attack, decay, sustain and release.
#pragma once

#include <cstdint>

#include "core/synth/patch/voicing.hpp"

namespace veltrane::synth {

enum class EnvelopeStage : std::uint8_t {
  Idle = 0,
  Attack = 1,
  Decay = 2,
  Sustain = 3,
  Release = 4
};

// Binary32 form: the attack aims at 1.3 and ends at 1, the decay aims at the
// sustain level minus 0.001, the release aims at -0.0001 and ends at 0.
struct AdsrEnvelope {
  float sample_rate = 48000.0f;
  AdsrConfig settings;
  float level = 0.0f;
  float attack = 0.0f;
  float decay = 0.0f;
  float release = 0.0f;
  EnvelopeStage stage = EnvelopeStage::Idle;
};

// Binary64 form: the same targets, stepped as compensated one-pole sums; the
// sustain stage follows its level with a coefficient of its own.
struct AccurateAdsrEnvelope {
  double sample_rate = 48000.0;
  AdsrConfig settings;
  double level = 0.0;
  double compensation = 0.0;
  double attack = 0.0;
  double decay = 0.0;
  double sustain = 0.0;
  double release = 0.0;
  EnvelopeStage stage = EnvelopeStage::Idle;
};

// Non-finite fields take 5 ms, 150 ms, 0.7 and 250 ms; then attack is
// clamped to 0.5..=20000 ms, decay to 1..=20000, sustain to 0..=1 and
// release to 2..=30000.
AdsrConfig sanitize_adsr_config(const AdsrConfig& config) noexcept;

// A new binary32 envelope at `sample_rate` (not finite: 48000; below 8000:
// 8000; no upper limit), level 0, stage Idle.
AdsrEnvelope prepare_adsr_envelope_at_rate(float sample_rate, const AdsrConfig& config) noexcept;

// Re-derives the settings and coefficients at the envelope's own rate,
// keeping level and stage, and writes the sanitised settings back to `config`.
void prepare_adsr_envelope(AdsrEnvelope& envelope, AdsrConfig& config) noexcept;

// Writes the sanitised settings and the four binary64 coefficients at the
// state's rate; level, compensation and stage are kept.
void adsr_set_config_ms(AccurateAdsrEnvelope& state, const AdsrConfig& config) noexcept;

}  // namespace veltrane::synth
