/*
 * Plays a stereo sample by moving a fractional read position through it and interpolating both
 * channels. The step per output frame combines the key's distance from the root, the tuning and
 * the ratio of the two sample rates, and is recomputed whenever the note or settings change. A
 * Forward loop wraps the position, while other playback ends with the sample and moves the
 * envelope to Release. The voice counts as sounding until that envelope is done, even when nothing
 * is left to read.
 */
#include "core/synth/instruments/models/sampler_model.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/dsp/catmull_rom.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

// The left channel sets the length; a missing sample counts as 0 frames.
std::uint64_t sample_frames(const SharedStereoSample& sample) noexcept {
  return sample ? sample->left.size() : 0;
}

// An empty or missing sample has nothing to read: every note ends at once,
// whatever the loop mode (a loop over nothing would never advance).
bool sample_is_empty(const SharedStereoSample& sample) noexcept {
  return !sample || sample->left.empty() || sample->right.empty();
}

}  // namespace

// The ratio reads the sample argument before std::move empties it, so rate_ratio_ has to be
// declared ahead of sample_ in the class.
SamplerVoice::SamplerVoice(float sample_rate, SharedStereoSample sample,
                           const SamplerConfig& settings) noexcept
    : rate_ratio_((sample ? static_cast<double>(sample->sample_rate) : 0.0) /
                  static_cast<double>(model_sample_rate(sample_rate))),
      sample_(std::move(sample)),
      envelope_(model_envelope(model_sample_rate(sample_rate), settings.amp_env)),
      note_(static_cast<float>(settings.root_pitch)),
      fade_coefficient_(model_fade_coefficient(model_sample_rate(sample_rate))),
      settings_(settings) {
  compute_step();
}

void SamplerVoice::compute_step() noexcept {
  const float n = std::isfinite(note_) ? std::clamp(note_, -150.0f, 150.0f) : 69.0f;
  // Frames to advance per output frame. A 44100 sample in a 48000 model has a ratio of 0.91875,
  // and a key 12 above the root doubles it to 1.8375.
  step_ = math::exp2(static_cast<double>(n - static_cast<float>(settings_.root_pitch)) / 12.0) *
          math::exp2(static_cast<double>(settings_.tune_cents) / 1200.0) * rate_ratio_;
}

void SamplerVoice::clear() noexcept {
  model_envelope_clear(envelope_);
  position_ = 0.0;
  ended_ = false;
  fading_ = false;
  fade_gain_ = 1.0f;
}

void SamplerVoice::start_key(std::uint8_t key, float detune_cents, float velocity) noexcept {
  // After a fade the attack starts from zero; a plain retrigger keeps the envelope level, though
  // the sample starts over.
  if (fading_) {
    envelope_.level = 0.0f;
    fading_ = false;
    fade_gain_ = 1.0f;
  }
  note_ = model_note(key, detune_cents);
  const float clamped = model_velocity(velocity);
  velocity_squared_ = clamped * clamped;
  compute_step();
  position_ = 0.0;
  ended_ = false;
  fading_ = false;
  model_envelope_attack(envelope_);
}

void SamplerVoice::render(std::span<float> left, std::span<float> right,
                          std::size_t frames) noexcept {
  const bool empty = sample_is_empty(sample_);
  for (std::size_t i = 0; i < frames && is_sounding(); ++i) {
    float l = 0.0f;
    float r = 0.0f;
    if (empty && !ended_) {
      ended_ = true;
      envelope_.stage = EnvelopeStage::Release;
    } else if (!ended_) {
      // Both channels are read before the position moves, so frame 0 is heard and both use the
      // same position.
      l = dsp::catmull_rom_interpolate(sample_->left, position_);
      r = dsp::catmull_rom_interpolate(sample_->right, position_);
      position_ += step_;
      if (settings_.loop_mode == LoopMode::Forward) {
        const auto end = static_cast<double>(settings_.loop_end_frame);
        const auto start = static_cast<double>(settings_.loop_start_frame);
        // The remainder handles a step longer than the loop: with a loop from 100 to 110, position
        // 125 becomes 105. The end must lie beyond the start, as fmod by zero gives NaN.
        if (position_ >= end) position_ = start + std::fmod(position_ - start, end - start);
      } else if (position_ >= static_cast<double>(sample_->left.size())) {
        // From here the voice adds silence while the release runs out, which leads to Idle and
        // frees it.
        ended_ = true;
        envelope_.stage = EnvelopeStage::Release;
      }
    }
    float g = adsr_envelope_step(envelope_) * velocity_squared_;
    if (fading_) {
      g *= fade_gain_;
      fade_gain_ *= fade_coefficient_;
      // The gain for this frame is already in g, so clearing does not cut it off.
      if (fade_gain_ < 0.001f) clear();
    }
    left[i] += l * g;
    right[i] += r * g;
  }
}

// The read position is kept, so a held note carries on at the new pitch; if it now lies past a
// Forward loop's end, the next frame wraps it.
void SamplerVoice::apply_settings(const SamplerConfig& settings) noexcept {
  settings_ = settings;
  model_envelope_settings(envelope_, settings.amp_env);
  compute_step();
}

void SamplerVoice::reset() noexcept {
  clear();
  // At the root pitch the key contributes a factor of 1, leaving only the tuning and the rate
  // ratio.
  note_ = static_cast<float>(settings_.root_pitch);
  velocity_squared_ = 0.0f;
  compute_step();
}

// Takes the sample's length as well, since loop points make sense only within it.
SamplerConfig SamplerModel::sanitise(const SamplerConfig& settings) const {
  return sanitise_sampler_settings(settings, sample_frames(sample_));
}

// The base is built before sample_, so its arguments read the parameter, which is moved only
// afterwards.
SamplerModel::SamplerModel(float sample_rate, std::uint64_t voice_count, SharedStereoSample sample,
                           const SamplerConfig& settings)
    : InstrumentModel<SamplerVoice>(
          model_sample_rate(sample_rate),
          std::vector<SamplerVoice>(
              model_voice_count(voice_count),
              SamplerVoice(sample_rate, sample,
                           sanitise_sampler_settings(settings, sample_frames(sample)))),
          sanitise_sampler_settings(settings, sample_frames(sample))),
      sample_(std::move(sample)) {}

}  // namespace veltrane::synth
