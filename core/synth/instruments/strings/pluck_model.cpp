/*
 * Plays notes by ringing one waveguide per voice: starting a key tunes the string and adds a burst
 * to it, and rendering adds its samples to both channels for as long as the string's energy stays
 * above 1e-9. A release shortens the decay and lets the loop die by itself, while a stop also
 * multiplies the output by a falling gain. The string's delay and loop gain follow damping and
 * decay time only when tune() runs, so the setter calls here are followed by one.
 */
#include "core/synth/instruments/strings/pluck_model.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrane::synth {
namespace {

// A released string rings out in about 80 ms.
constexpr float kReleasedDecaySeconds = 0.08f;

}  // namespace

PluckConfig sanitise_pluck_settings(const PluckConfig& settings) noexcept {
  return PluckConfig{string_setting(settings.decay_s, 2.5f, 0.05f, 20.0f),
                     string_setting(settings.damping, 0.35f, 0.0f, 1.0f),
                     string_setting(settings.brightness, 0.8f, 0.0f, 1.0f),
                     string_setting(settings.pick_position, 0.2f, 0.0f, 1.0f),
                     string_setting(settings.gain, 1.0f, 0.0f, 4.0f)};
}

PluckVoice::PluckVoice(float sample_rate, const PluckConfig& settings)
    : string_(model_sample_rate(sample_rate), 20.0f, kStringNoiseSeed),
      settings_(settings),
      fade_coefficient_(model_fade_coefficient(model_sample_rate(sample_rate))) {
  take_damping_and_decay();
}

void PluckVoice::take_damping_and_decay() noexcept {
  string_.set_damping(string_setting(settings_.damping, 0.35f, 0.0f, 1.0f) * 0.6f);
  // While releasing, the 80 ms decay stays in force, so new settings cannot bring the long ring
  // back.
  if (!releasing_) string_.set_decay_time(string_decay_seconds(settings_.decay_s));
  string_.tune();
}

void PluckVoice::clear() noexcept {
  string_.clear();
  releasing_ = false;
  fading_ = false;
  fade_gain_ = 1.0f;
}

void PluckVoice::start_key(std::uint8_t key, float detune_cents, float velocity) noexcept {
  // A fading voice must be emptied, or its lowered gain would carry into the new note; any other
  // voice keeps its ring and the new pluck is added to it.
  if (fading_) clear();
  string_.set_decay_time(string_decay_seconds(settings_.decay_s));
  string_.tune();
  releasing_ = false;
  const float frequency = model_note_frequency(model_note(key, detune_cents));
  // The amplitude is the square, so a v of 0.5 plucks at 0.25.
  const float v = model_velocity(velocity);
  string_.excite(frequency, v * v, settings_.brightness, settings_.pick_position);
}

void PluckVoice::release() noexcept {
  releasing_ = true;
  string_.set_decay_time(kReleasedDecaySeconds);
  string_.tune();
}

void PluckVoice::render(std::span<float> left, std::span<float> right,
                        std::size_t frames) noexcept {
  for (std::size_t i = 0; i < frames && string_.energy() > 1e-9f; ++i) {
    float s = string_.tick().sample;
    if (fading_) {
      s *= fade_gain_;
      fade_gain_ *= fade_coefficient_;
      // Clearing zeroes the string's energy, so the loop ends after adding this last sample.
      if (fade_gain_ < 0.001f) clear();
    }
    left[i] += s;
    right[i] += s;
  }
}

void PluckVoice::apply_settings(const PluckConfig& settings) noexcept {
  settings_ = settings;
  take_damping_and_decay();
}

void PluckVoice::reset() noexcept {
  // Clearing first drops the release flag, which would otherwise keep the configured decay time
  // from being set.
  clear();
  take_damping_and_decay();
}

void pluck_voice_render_add(PluckVoice& voice, std::span<float> left, std::span<float> right) {
  voice.render(left, right, std::min(left.size(), right.size()));
}

void pluck_voice_note_on(PluckVoice& voice, std::uint8_t key, float detune_cents, float velocity) {
  voice.start_key(key, detune_cents, velocity);
}

namespace {

std::vector<PluckVoice> pluck_voices(float rate, std::uint64_t count, const PluckConfig& settings) {
  std::vector<PluckVoice> voices;
  voices.reserve(model_voice_count(count));
  for (std::size_t i = 0; i < model_voice_count(count); ++i) voices.emplace_back(rate, settings);
  return voices;
}

}  // namespace

PluckModel::PluckModel(float sample_rate, std::uint64_t voice_count, const PluckConfig& settings)
    : InstrumentModel<PluckVoice>(
          model_sample_rate(sample_rate),
          pluck_voices(sample_rate, voice_count, sanitise_pluck_settings(settings)),
          sanitise_pluck_settings(settings)) {}

}  // namespace veltrane::synth
