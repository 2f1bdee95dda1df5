/*
 * Plays a note as a sum of sine partials whose step sizes, levels and decay factors are worked out
 * before the sample loop. Each change of note or settings goes through compute_partials, which
 * fills the tables that render reads. Phases carry on across a new key or a settings change and
 * return to zero only in reset. Output is mixed into the buffers until the envelope reaches Idle
 * or the quick fade ends.
 */
#include "core/synth/instruments/models/additive_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/math/math.hpp"

namespace veltrane::synth {

AdditiveVoice::AdditiveVoice(float sample_rate, const AdditiveConfig& settings) noexcept
    : envelope_(model_envelope(model_sample_rate(sample_rate), settings.amp_env)),
      settings_(settings),
      sample_rate_(model_sample_rate(sample_rate)),
      fade_coefficient_(model_fade_coefficient(sample_rate_)) {
  partial_envelopes_.fill(1.0f);
  decay_factors_.fill(1.0f);
  compute_partials();
}

void AdditiveVoice::compute_partials() noexcept {
  partial_count_ = std::min<std::size_t>(settings_.partial_count, kAdditiveMostPartials);
  const float f0 = model_note_frequency(note_);
  const float limit = 0.45f * sample_rate_;
  const float bias = settings_.odd_even_bias;
  float sum = 0.0f;
  for (std::size_t i = 0; i < kAdditiveMostPartials; ++i) {
    if (i >= partial_count_) {
      amplitudes_[i] = 0.0f;
      increments_[i] = 0.0f;
      decay_factors_[i] = 1.0f;
      continue;
    }
    const auto k = static_cast<float>(i + 1);
    // The fundamental (k = 1) gets a factor of 1 and never darkens. With brightness_decay 1, the
    // second partial falls to exp(-3), about 0.05, after one second.
    decay_factors_[i] = math::exp(-3.0f * settings_.brightness_decay * (k - 1.0f) / sample_rate_);
    const float frequency = std::sqrt(settings_.inharmonicity * k * k + 1.0f) * f0 * k;
    // Partials too near the Nyquist limit are muted rather than left to alias. The negated test
    // also mutes a NaN frequency.
    if (!(frequency < limit)) {
      amplitudes_[i] = 0.0f;
      increments_[i] = 0.0f;
      continue;
    }
    // A bias of 1 weights even partials 2 and odd ones 0.5; a bias of -1 removes the even ones and
    // leaves the odd at 1.
    const float weight = (i + 1) % 2 == 0 ? 1.0f + bias : 1.0f - 0.5f * std::max(bias, 0.0f);
    increments_[i] = frequency / sample_rate_;
    // log2(k) counts octaves above the fundamental: at -6 dB per octave, partial 2 gets about 0.5
    // and partial 4 about 0.25.
    amplitudes_[i] =
        weight * math::pow(10.0f, math::log2(k) * settings_.rolloff_db_per_oct / 20.0f);
    sum += amplitudes_[i];
  }
  // Levels are scaled to add up to 1, so adding partials does not make the voice louder. With next
  // to nothing audible the division is skipped.
  if (sum > 0x1p-23f) {
    for (float& amplitude : amplitudes_) amplitude /= sum;
  }
}

void AdditiveVoice::clear() noexcept {
  model_envelope_clear(envelope_);
  fading_ = false;
  fade_gain_ = 1.0f;
}

void AdditiveVoice::start_key(std::uint8_t key, float detune_cents, float velocity) noexcept {
  // A fading voice restarts from silence; otherwise the envelope level is kept, which avoids a
  // jump on a retrigger.
  if (fading_) clear();
  note_ = model_note(key, detune_cents);
  const float clamped = model_velocity(velocity);
  velocity_squared_ = clamped * clamped;
  compute_partials();
  partial_envelopes_.fill(1.0f);
  model_envelope_attack(envelope_);
}

void AdditiveVoice::render(std::span<float> left, std::span<float> right,
                           std::size_t frames) noexcept {
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  for (std::size_t i = 0; i < frames && is_sounding(); ++i) {
    float partials = 0.0f;
    for (std::size_t p = 0; p < partial_count_; ++p) {
      if (amplitudes_[p] == 0.0f) continue;
      partials += math::sin(kTwoPi * phases_[p]) * amplitudes_[p] * partial_envelopes_[p];
      phases_[p] += increments_[p];
      // One subtraction is enough, because increments stay below 0.45.
      if (phases_[p] >= 1.0f) phases_[p] -= 1.0f;
      partial_envelopes_[p] *= decay_factors_[p];
      if (partial_envelopes_[p] < 1e-9f) partial_envelopes_[p] = 0.0f;
    }
    const float level = adsr_envelope_step(envelope_);
    float out = partials * level * velocity_squared_;
    if (fading_) {
      out *= fade_gain_;
      fade_gain_ *= fade_coefficient_;
      // The current sample is already computed, so it is still written below; the Idle stage then
      // ends the loop.
      if (fade_gain_ < 0.001f) clear();
    }
    left[i] += out;
    right[i] += out;
  }
}

void AdditiveVoice::apply_settings(const AdditiveConfig& settings) noexcept {
  settings_ = settings;
  model_envelope_settings(envelope_, settings.amp_env);
  compute_partials();
}

void AdditiveVoice::reset() noexcept {
  clear();
  phases_.fill(0.0f);
  partial_envelopes_.fill(1.0f);
  note_ = 60.0f;
  velocity_squared_ = 0.0f;
  compute_partials();
}

// The free sanitising function is used here because the virtual sanitise cannot be reached while
// the base is being built.
AdditiveModel::AdditiveModel(float sample_rate, std::uint64_t voice_count,
                             const AdditiveConfig& settings)
    : InstrumentModel<AdditiveVoice>(
          model_sample_rate(sample_rate),
          std::vector<AdditiveVoice>(
              model_voice_count(voice_count),
              AdditiveVoice(sample_rate, sanitise_additive_settings(settings))),
          sanitise_additive_settings(settings)) {}

}  // namespace veltrane::synth
