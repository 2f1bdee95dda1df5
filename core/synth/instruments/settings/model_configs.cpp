/*
 * Builds a model-ready copy of a configuration by forcing each float through one rule: a
 * non-finite value becomes that field's default, and the result is then held to the field's range.
 * The defaults here are playable settings, unlike the zeros in the records themselves. The sampler
 * and additive paths reuse the envelope rule, and the sampler's loop is judged against the length
 * of the sample it will play.
 */
#include "core/synth/instruments/settings/model_configs.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::synth {
namespace {

// The finite test has to come first, because std::clamp returns NaN unchanged. Infinity also takes
// the fallback and not the nearer bound, so a piano gain of +inf becomes 0.9, while 9.0 becomes
// 4.0.
float finite_clamped(float value, float fallback, float low, float high) noexcept {
  return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}

}  // namespace

PianoConfig accept_piano_config(const PianoConfig& config) noexcept {
  PianoConfig out;
  out.brightness = finite_clamped(config.brightness, 0.62f, 0.0f, 1.0f);
  out.hammer_hardness = finite_clamped(config.hammer_hardness, 0.52f, 0.0f, 1.0f);
  out.resonance = finite_clamped(config.resonance, 0.68f, 0.0f, 1.0f);
  out.stereo_width = finite_clamped(config.stereo_width, 0.72f, 0.0f, 1.0f);
  out.damper_release_ms = finite_clamped(config.damper_release_ms, 650.0f, 20.0f, 5000.0f);
  out.tune_cents = finite_clamped(config.tune_cents, 0.0f, -100.0f, 100.0f);
  out.gain = finite_clamped(config.gain, 0.9f, 0.0f, 4.0f);
  return out;
}

AdsrConfig sanitise_model_envelope(const AdsrConfig& envelope) noexcept {
  return AdsrConfig{finite_clamped(envelope.attack_ms, 5.0f, 0.5f, 20000.0f),
                    finite_clamped(envelope.decay_ms, 150.0f, 1.0f, 20000.0f),
                    finite_clamped(envelope.sustain, 0.7f, 0.0f, 1.0f),
                    finite_clamped(envelope.release_ms, 250.0f, 2.0f, 30000.0f)};
}

SamplerConfig sanitise_sampler_settings(const SamplerConfig& settings,
                                        std::uint64_t sample_frames) noexcept {
  SamplerConfig out = settings;
  out.root_pitch = std::min<std::uint8_t>(settings.root_pitch, 127);
  out.tune_cents = finite_clamped(settings.tune_cents, 0.0f, -100.0f, 100.0f);
  out.gain = finite_clamped(settings.gain, 1.0f, 0.0f, 4.0f);
  out.amp_env = sanitise_model_envelope(settings.amp_env);
  // Widened so that a start near 2^32 cannot wrap past the end and let an
  // inverted loop through.
  const std::uint64_t start = settings.loop_start_frame;
  const std::uint64_t end = settings.loop_end_frame;
  // With start 100, an end of 108 fails and 109 passes. An empty sample always fails and gets the
  // loop 0 to 0. The loop mode is kept either way.
  if (!(end <= sample_frames && start + 8 < end)) {
    out.loop_start_frame = 0;
    out.loop_end_frame =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(sample_frames, UINT32_MAX));
  }
  return out;
}

AdditiveConfig sanitise_additive_settings(const AdditiveConfig& settings) noexcept {
  AdditiveConfig out = settings;
  out.partial_count = std::clamp<std::uint8_t>(settings.partial_count, 1, 32);
  out.rolloff_db_per_oct = finite_clamped(settings.rolloff_db_per_oct, -9.0f, -24.0f, 0.0f);
  out.odd_even_bias = finite_clamped(settings.odd_even_bias, 0.0f, -1.0f, 1.0f);
  out.inharmonicity = finite_clamped(settings.inharmonicity, 0.0006f, 0.0f, 0.02f);
  out.brightness_decay = finite_clamped(settings.brightness_decay, 0.5f, 0.0f, 1.0f);
  out.gain = finite_clamped(settings.gain, 1.0f, 0.0f, 4.0f);
  out.amp_env = sanitise_model_envelope(settings.amp_env);
  return out;
}

}  // namespace veltrane::synth
