/*
 * Plays a recorded piano layer as a pitched, filtered and enveloped stereo note. A start picks the
 * layer from the bank's map, rewinds it and derives the playback rate and lowpass coefficient,
 * which each frame then only reads. Whatever changes the key, layer, detune, velocity or settings
 * must therefore run the prepare step again. The envelope stage alone says whether the voice
 * sounds: it goes Idle when the recording runs out, even if the key is still held.
 */
#include "core/synth/instruments/piano/sampled.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/dsp/catmull_rom.hpp"
#include "core/math/math.hpp"
#include "core/synth/instruments/models/model_framework.hpp"
#include "core/synth/nodes/envelope/envelope_law.hpp"
#include "core/synth/voice/note.hpp"

namespace veltrane::synth {
namespace {

AdsrConfig piano_envelope_config(const PianoConfig& config) noexcept {
  return AdsrConfig{0.5f, 1.0f, 1.0f, config.damper_release_ms};
}

const PianoLayer& piano_current_layer(const PianoSampledVoice& v) noexcept {
  return (*v.bank.layers)[v.layer];
}

// A layer without a sample counts as 0 frames, so the frame's end test stops the voice before the
// sample pointer is read.
std::uint64_t piano_layer_frames(const PianoLayer& layer) noexcept {
  return layer.sample ? layer.sample->left.size() : 0;
}

void piano_sampled_prepare(PianoSampledVoice& v) noexcept {
  v.rate = piano_sampled_rate(piano_current_layer(v), v.sample_rate, v.key, v.detune_cents,
                              v.config.tune_cents);
  // With brightness 1, a velocity gain of 0 gives 0.72 x 18000 + 1200 = 14160 Hz and a gain of 1
  // gives 19200 Hz.
  const float cutoff =
      std::clamp((v.velocity_gain * 0.28f + 0.72f) * v.config.brightness, 0.0f, 1.0f) * 18000.0f +
      1200.0f;
  v.lowpass_coefficient =
      1.0f - math::exp(-2.0f * std::numbers::pi_v<float> * cutoff / v.sample_rate);
}

}  // namespace

double piano_sampled_rate(const PianoLayer& layer, float output_rate, std::uint8_t key,
                          float detune_cents, float tune_cents) noexcept {
  // Key 72 on a layer rooted at 60, with no tuning, is 1200 cents up: a 44100 Hz layer at 48000 Hz
  // output advances 0.91875 x 2 = 1.8375 frames per output frame.
  float cents = detune_cents + static_cast<float>(static_cast<int>(key) - layer.root_key) * 100.0f +
                tune_cents + layer.tune_cents;
  // The finite test comes first because clamping would let NaN through and spoil the read
  // position.
  cents = std::isfinite(cents) ? std::clamp(cents, -9600.0f, 9600.0f) : 0.0f;
  const double layer_rate = layer.sample ? static_cast<double>(layer.sample->sample_rate) : 0.0;
  return layer_rate / static_cast<double>(output_rate) *
         static_cast<double>(math::exp2(cents / 1200.0f));
}

PianoSampledVoice piano_sampled_new(float sample_rate, PianoSampleBank bank,
                                    const PianoConfig& config) noexcept {
  PianoSampledVoice v;
  v.bank = std::move(bank);
  v.sample_rate = sample_rate;
  v.config = config;
  v.envelope = model_envelope(sample_rate, piano_envelope_config(config));
  // The reset reads layer 0 to work out the rate, so the bank, sample rate and settings must be in
  // place before it.
  piano_sampled_reset(v);
  return v;
}

void piano_sampled_reset(PianoSampledVoice& v) noexcept {
  model_envelope_clear(v.envelope);
  v.layer = 0;
  v.position = 0.0;
  v.key = 60;
  v.detune_cents = 0.0f;
  v.velocity_gain = 0.0f;
  v.lowpass_left = v.lowpass_right = 0.0f;
  piano_sampled_prepare(v);
}

void piano_sampled_start(PianoSampledVoice& v, std::uint8_t key, float detune_cents,
                         float velocity) noexcept {
  const float vel = model_velocity(velocity);
  v.key = std::min<std::uint8_t>(key, 127);
  v.detune_cents = std::isfinite(detune_cents) ? std::clamp(detune_cents, -1200.0f, 1200.0f) : 0.0f;
  v.velocity_gain = vel * vel;
  // The map holds 128 velocity entries per key: key 60 with velocity byte 100 reads entry 60 x 128
  // + 100 = 7780. The cap on the key keeps the row in range.
  v.layer = (*v.bank.map)[static_cast<std::size_t>(v.key) * 128 + velocity_byte(vel)];
  v.position = 0.0;
  v.lowpass_left = v.lowpass_right = 0.0f;
  piano_sampled_prepare(v);
  model_envelope_attack(v.envelope);
}

void piano_sampled_apply(PianoSampledVoice& v, const PianoConfig& config) noexcept {
  v.config = config;
  model_envelope_settings(v.envelope, piano_envelope_config(config));
  // Position and filter memory stay as they are, so a sounding note carries on from the same frame
  // at its new rate and cutoff.
  piano_sampled_prepare(v);
}

std::array<float, 2> piano_sampled_frame(PianoSampledVoice& v) noexcept {
  if (v.envelope.stage == EnvelopeStage::Idle) return {0.0f, 0.0f};
  const PianoLayer& layer = piano_current_layer(v);
  if (v.position >= static_cast<double>(piano_layer_frames(layer))) {
    model_envelope_clear(v.envelope);
    return {0.0f, 0.0f};
  }
  const float l = dsp::catmull_rom_interpolate(layer.sample->left, v.position);
  const float r = dsp::catmull_rom_interpolate(layer.sample->right, v.position);
  v.position += v.rate;
  v.lowpass_left += (l - v.lowpass_left) * v.lowpass_coefficient;
  v.lowpass_right += (r - v.lowpass_right) * v.lowpass_coefficient;
  const float level =
      std::clamp(adsr_envelope_step(v.envelope), 0.0f, 1.0f) * v.velocity_gain * layer.gain;
  const float mid = (v.lowpass_left + v.lowpass_right) / 2.0f;
  // At width 1 mid plus side is the left channel again; at width 0 both the side and the pan
  // vanish and the two outputs are equal.
  const float side = (v.lowpass_left - v.lowpass_right) / 2.0f * v.config.stereo_width;
  // Key 64 sits in the centre. At width 1, key 127 gives a pan of about 0.276, so gains near 0.85
  // left and 1.13 right; the floor of 0.1 keeps a large width from taking the root of a negative
  // number.
  const float pan = (static_cast<float>(v.key) - 64.0f) / 64.0f * 0.28f * v.config.stereo_width;
  return {std::sqrt(std::max(0.1f, 1.0f - pan)) * (mid + side) * level,
          std::sqrt(std::max(0.1f, 1.0f + pan)) * (mid - side) * level};
}

}  // namespace veltrane::synth
