/*
 * Plucked notes are synthesised by a set of voices and mixed to stereo. A pluck excites a voice's
 * string, and each frame then passes from the string through the attack curve and the body into
 * both slices at equal level. The model sums its voices in scratch buffers and applies the
 * smoothed gain and pan once, to the mix. A voice stays active until both its string and its
 * output energy are spent, or until the fade begun by a stop has run out, and then clears itself.
 */
#include "core/synth/instruments/strings/guitar_model.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

// The factor 3c² - 2c³ uses the level from before the step, so the first sample of a fresh attack
// is multiplied by 0; a level of 0.5 gives 0.5, and a full level passes s unchanged.
float smoothstep_attack(float& level, float increment, float s) noexcept {
  const float c = level;
  level = std::min(c + increment, 1.0f);
  return (3.0f - 2.0f * c) * c * c * s;
}

}  // namespace

GuitarConfig sanitise_guitar_settings(const GuitarConfig& settings) noexcept {
  GuitarConfig clean;
  clean.decay_s = string_setting(settings.decay_s, 4.2f, 0.05f, 20.0f);
  clean.damping = string_setting(settings.damping, 0.3f, 0.0f, 1.0f);
  clean.brightness = string_setting(settings.brightness, 0.72f, 0.0f, 1.0f);
  clean.pick_position = string_setting(settings.pick_position, 0.18f, 0.02f, 0.48f);
  clean.attack_ms = string_setting(settings.attack_ms, 0.6f, 0.1f, 8.0f);
  clean.release_ms = string_setting(settings.release_ms, 110.0f, 20.0f, 500.0f);
  clean.body = string_setting(settings.body, 0.65f, 0.0f, 1.0f);
  clean.body_size = string_setting(settings.body_size, 1.0f, 0.7f, 1.4f);
  clean.pan = string_setting(settings.pan, 0.0f, -1.0f, 1.0f);
  clean.gain = string_setting(settings.gain, 0.75f, 0.0f, 4.0f);
  clean.seed = settings.seed == 0 ? kGuitarSeed : settings.seed;
  return clean;
}

std::uint32_t guitar_string_seed(std::uint64_t index, std::uint32_t seed) noexcept {
  // The product is taken in 64 bits and cut to its low 32: index 0 gives 2654435769 and index 1
  // gives 1013904242, before the XOR.
  const auto state = static_cast<std::uint32_t>((index + 1) * 2654435769u) ^ seed;
  return state == 0 ? kStringNoiseSeed : state;
}

float guitar_attack_increment(float attack_ms, float sample_rate) noexcept {
  // 0.6 ms at 48000 Hz is 28.8 samples, a step of about 0.035. The floor of one sample keeps the
  // step at 1 or below.
  return 1.0f / std::max(attack_ms * sample_rate / 1000.0f, 1.0f);
}

// The squares of the two gains add up to 2 at any pan: the centre gives 1 and 1, hard left about
// 1.41 and 0. A pan outside -1 to 1 would put a negative number under one of the roots.
float guitar_left_pan(float pan) noexcept { return std::sqrt(1.0f - pan); }
float guitar_right_pan(float pan) noexcept { return std::sqrt(1.0f + pan); }

GuitarVoice::GuitarVoice(float sample_rate, std::size_t index, const GuitarConfig& settings)
    : string_(string_sample_rate(sample_rate), 20.0f, guitar_string_seed(index, settings.seed)),
      body_(string_sample_rate(sample_rate), settings.body_size),
      settings_(settings),
      index_(index),
      sample_rate_(string_sample_rate(sample_rate)),
      energy_coefficient_(1.0f - math::exp(-1.0f / (0.02f * sample_rate_))),
      fade_coefficient_(model_fade_coefficient(sample_rate_)) {
  take_settings();
}

void GuitarVoice::take_settings() noexcept {
  string_.set_damping(string_setting(settings_.damping, 0.35f, 0.0f, 1.0f) * 0.6f);
  // A voice already let go keeps its short release decay; writing decay_s here would make it ring
  // on after a settings change.
  if (!releasing_) string_.set_decay_time(string_decay_seconds(settings_.decay_s));
  string_.tune();
  attack_increment_ = guitar_attack_increment(settings_.attack_ms, sample_rate_);
  body_.set_size(settings_.body_size);
}

// last_key_ is left as it was, but with plucked_ false the next pluck no longer takes it for the
// ringing key.
void GuitarVoice::clear() noexcept {
  string_.clear();
  body_.clear();
  plucked_ = false;
  releasing_ = false;
  active_ = false;
  fading_ = false;
  output_energy_ = 0.0f;
  fade_gain_ = 1.0f;
  attack_level_ = 0.0f;
}

float GuitarVoice::pluck(std::uint8_t key, float detune_cents, float velocity) noexcept {
  const std::uint8_t played = std::min<std::uint8_t>(key, 127);
  // A fading voice is cleared completely, because the new note would otherwise start at the
  // reduced fade gain and go on fading.
  if (fading_) {
    clear();
  } else if (!(active_ && plucked_ && played == last_key_)) {
    // Re-plucking the ringing key keeps the string and the attack.
    string_.clear();
    // The body is not cleared here, so what it still holds of the old note rings on under the new
    // one.
    attack_level_ = 0.0f;
  }
  // A release may have left its short decay on the string, so the full decay is set again before
  // the new excitation.
  string_.set_decay_time(string_decay_seconds(settings_.decay_s));
  string_.tune();
  plucked_ = true;
  last_key_ = played;
  releasing_ = false;
  const float v = model_velocity(velocity);
  // Harder plucks are brighter: with brightness 0.72, a v of 0.5 gives 0.875 x 0.72 = 0.63. The
  // velocity factor reaches 1.1 at v = 1, hence the clamp.
  const float brightness = std::clamp((0.45f * v + 0.65f) * settings_.brightness, 0.0f, 1.0f);
  string_.excite(model_note_frequency(model_note(played, detune_cents)), v * v, brightness,
                 settings_.pick_position);
  // A pluck that leaves almost no energy makes the voice inactive, and render then adds nothing
  // for it.
  active_ = string_.energy() > 1e-9f;
  return string_.energy();
}

void GuitarVoice::start_key(std::uint8_t key, float detune_cents, float velocity) noexcept {
  pluck(key, detune_cents, velocity);
}

// Letting go only shortens the string's decay; the voice sounds on until render finds its energy
// spent. A second call changes nothing.
void GuitarVoice::release() noexcept {
  if (releasing_) return;
  string_.set_decay_time(string_decay_seconds(settings_.release_ms / 1000.0f));
  string_.tune();
  releasing_ = true;
}

// Both slices must hold at least `frames` samples. Once the voice clears itself the loop ends,
// leaving the remaining samples untouched.
void GuitarVoice::render(std::span<float> left, std::span<float> right,
                         std::size_t frames) noexcept {
  for (std::size_t i = 0; i < frames && active_; ++i) {
    // A spent string is no longer ticked, but the body still gets zeros so that it can ring out.
    const float s = string_.energy() > 1e-9f ? string_.tick().sample : 0.0f;
    const float x = smoothstep_attack(attack_level_, attack_increment_, s);
    float y = body_.tick(x, settings_.body);
    // This running mean of the squared output, with a 20 ms time constant, is taken before the
    // fade gain.
    output_energy_ += (y * y - output_energy_) * energy_coefficient_;
    if (fading_) {
      y *= fade_gain_;
      fade_gain_ *= fade_coefficient_;
      // clear resets fade_gain_ and turns active_ off, so this frame is still added below and is
      // the voice's last.
      if (fade_gain_ < 0.001f) clear();
    } else if (output_energy_ < 1e-10f && !(string_.energy() > 1e-9f)) {
      // Low output alone is not the end: the first frame of a new attack is silent while the
      // string is full of energy. A spent string alone is not either, since the body may still
      // ring.
      clear();
    }
    left[i] += y;
    right[i] += y;
  }
}

void GuitarVoice::apply_settings(const GuitarConfig& settings) noexcept {
  // The seeds are compared before settings_ is overwritten, and a change that keeps the seed does
  // not reseed the string.
  if (settings.seed != settings_.seed) string_.set_seed(guitar_string_seed(index_, settings.seed));
  settings_ = settings;
  take_settings();
}

void GuitarVoice::reset() noexcept {
  // clear must come first: take_settings sets the normal decay only when releasing_ is false.
  clear();
  take_settings();
}

void guitar_voice_render_add(GuitarVoice& voice, std::span<float> left, std::span<float> right) {
  voice.render(left, right, std::min(left.size(), right.size()));
}

float guitar_voice_note_on(GuitarVoice& voice, std::uint8_t key, float detune_cents,
                           float velocity) {
  return voice.pluck(key, detune_cents, velocity);
}

void guitar_voice_release(GuitarVoice& voice) { voice.release(); }

namespace {

std::vector<GuitarVoice> guitar_voices(float rate, std::uint64_t count,
                                       const GuitarConfig& settings) {
  std::vector<GuitarVoice> voices;
  voices.reserve(model_voice_count(count));
  // The index goes into the voice's noise seed, which sets strings with the same settings apart.
  for (std::size_t i = 0; i < model_voice_count(count); ++i) voices.emplace_back(rate, i, settings);
  return voices;
}

}  // namespace

// The base is built first, so settings_ already holds the sanitised values when the pan gains read
// it. Current and target start equal, and the first block does not glide.
GuitarModel::GuitarModel(float sample_rate, std::uint64_t voice_count, const GuitarConfig& settings)
    : InstrumentModel<GuitarVoice>(string_sample_rate(sample_rate),
                                   guitar_voices(string_sample_rate(sample_rate), voice_count,
                                                 sanitise_guitar_settings(settings)),
                                   sanitise_guitar_settings(settings)),
      left_pan_current_(guitar_left_pan(settings_.pan)),
      left_pan_target_(left_pan_current_),
      right_pan_current_(guitar_right_pan(settings_.pan)),
      right_pan_target_(right_pan_current_) {}

void GuitarModel::apply_settings(const InstrumentSettings& settings) {
  const auto* own = std::get_if<GuitarConfig>(&settings);
  if (own == nullptr) return;
  InstrumentModel<GuitarVoice>::apply_settings(settings);
  // settings_ is read after the base call has handled the new settings. Only the targets move
  // here; render glides towards them.
  const float left = guitar_left_pan(settings_.pan);
  const float right = guitar_right_pan(settings_.pan);
  if (std::isfinite(left)) left_pan_target_ = left;
  if (std::isfinite(right)) right_pan_target_ = right;
}

void GuitarModel::render(std::span<float> left, std::span<float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames == 0) return;
  const float c = gain_coefficient_;
  // With nothing sounding, the smoothers still cover the whole block in one step, so a change made
  // in silence does not wait for the next note to begin its glide.
  if (pool_.active_voice_count() == 0) {
    gain_current_ = model_smoother_advance(gain_current_, gain_target_, c, frames);
    left_pan_current_ = model_smoother_advance(left_pan_current_, left_pan_target_, c, frames);
    right_pan_current_ = model_smoother_advance(right_pan_current_, right_pan_target_, c, frames);
    return;
  }
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(kModelChunkFrames, frames - done);
    const std::span<float> scratch_left(left_.data(), n);
    const std::span<float> scratch_right(right_.data(), n);
    // Voices add into the scratch, so it has to be zeroed for each chunk.
    std::fill(scratch_left.begin(), scratch_left.end(), 0.0f);
    std::fill(scratch_right.begin(), scratch_right.end(), 0.0f);
    pool_.render_voices(scratch_left, scratch_right);
    for (std::size_t i = 0; i < n; ++i) {
      gain_current_ += (gain_target_ - gain_current_) * c;
      left_pan_current_ += (left_pan_target_ - left_pan_current_) * c;
      right_pan_current_ += (right_pan_target_ - right_pan_current_) * c;
      const float sample = scratch_left[i];
      left[done + i] += left_pan_current_ * (sample * gain_current_);
      right[done + i] += sample * gain_current_ * right_pan_current_;
    }
    done += n;
  }
}

void GuitarModel::reset_voices() {
  InstrumentModel<GuitarVoice>::reset_voices();
  // The smoothers jump to their targets, so a gain or pan glide in progress does not run into the
  // first note after the reset.
  gain_current_ = gain_target_;
  left_pan_current_ = left_pan_target_;
  right_pan_current_ = right_pan_target_;
}

}  // namespace veltrane::synth
