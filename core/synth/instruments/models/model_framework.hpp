// What every built-in instrument model shares: a fixed voice pool, two
// 256-frame mix buffers, the stored settings, a 15 ms output gain smoother,
// and render in chunks of at most 256 frames. A model supplies its voice;
// the voice supplies the pool's operations plus a settings update and a
// reset. Nothing here allocates after construction.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/synth/instruments/source/instrument_source.hpp"
#include "core/synth/nodes/envelope/adsr.hpp"
#include "core/synth/nodes/envelope/envelope_law.hpp"
#include "core/synth/voice/voice_pool.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kModelChunkFrames = 256;
inline constexpr std::uint64_t kModelMostVoices = 64;

// A model's rate: not finite gives 48000, below 8000 gives 8000.
float model_sample_rate(float requested) noexcept;
// 1..=64 voices, 0 giving 1.
std::size_t model_voice_count(std::uint64_t requested) noexcept;
// -60 dB in 3 ms: the per-sample factor of the quick fade.
float model_fade_coefficient(float sample_rate) noexcept;
// The one-pole coefficient of the 15 ms output gain smoother.
float model_gain_coefficient(float sample_rate) noexcept;
// `frames` steps of that smoother at once (frames limited to 2^31 - 1): not
// bit-identical to stepping, which only an idle model may skip.
float model_smoother_advance(float current, float target, float coefficient,
                             std::size_t frames) noexcept;
// The fundamental of a fractional key: clamped to -150..=150, not finite 69.
float model_note_frequency(float note) noexcept;
// key + detune / 100, a non-finite detune counting as 0.
float model_note(std::uint8_t key, float detune_cents) noexcept;
// 0..=1, not finite 0.
float model_velocity(float velocity) noexcept;

// The voice envelope of the models, on the shared binary32 law.
AdsrEnvelope model_envelope(float sample_rate, const AdsrConfig& config) noexcept;
void model_envelope_settings(AdsrEnvelope& envelope, const AdsrConfig& config) noexcept;
inline void model_envelope_attack(AdsrEnvelope& envelope) noexcept {
  envelope.stage = EnvelopeStage::Attack;
}
inline void model_envelope_release(AdsrEnvelope& envelope) noexcept {
  if (envelope.stage != EnvelopeStage::Idle) envelope.stage = EnvelopeStage::Release;
}
inline void model_envelope_clear(AdsrEnvelope& envelope) noexcept {
  envelope.level = 0.0f;
  envelope.stage = EnvelopeStage::Idle;
}

// A model voice: a pool voice that takes the model's sanitised settings in
// place and returns to its initial state on a reset.
template <class V>
concept ModelVoice = PoolVoice<V> && requires(V& voice, const typename V::Settings& settings) {
  voice.apply_settings(settings);
  voice.reset();
};

template <ModelVoice V>
class InstrumentModel : public InstrumentSource {
 public:
  using Settings = typename V::Settings;

  // `settings` arrive sanitised; `voices` are built from them. With
  // `new_voice_per_note` a repeated key takes another voice.
  InstrumentModel(float sample_rate, std::vector<V> voices, const Settings& settings,
                  bool new_voice_per_note = false)
      : pool_(std::move(voices), new_voice_per_note),
        left_(kModelChunkFrames, 0.0f),
        right_(kModelChunkFrames, 0.0f),
        settings_(settings),
        gain_current_(settings.gain),
        gain_target_(settings.gain),
        gain_coefficient_(model_gain_coefficient(sample_rate)) {}

  void note_on(std::uint8_t key, float detune_cents, float velocity) override {
    pool_.pool_note_on(std::min<std::uint8_t>(key, 127), detune_cents, velocity);
  }
  void note_off(std::uint8_t key) override {
    pool_.pool_note_off(std::min<std::uint8_t>(key, 127));
  }
  void all_notes_off() override { pool_.release_all_voices(); }
  void all_sound_off() override { pool_.stop_all_voices(); }

  void apply_settings(const InstrumentSettings& settings) override {
    const auto* own = std::get_if<Settings>(&settings);
    if (own == nullptr) return;
    const Settings clean = sanitise(*own);
    if (std::isfinite(clean.gain)) gain_target_ = clean.gain;
    for (V& voice : pool_.voices()) voice.apply_settings(clean);
    settings_ = clean;
  }

  void render(std::span<float> left, std::span<float> right) override {
    const std::size_t frames = std::min(left.size(), right.size());
    if (frames == 0) return;
    if (pool_.active_voice_count() == 0) {
      gain_current_ =
          model_smoother_advance(gain_current_, gain_target_, gain_coefficient_, frames);
      return;
    }
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min(kModelChunkFrames, frames - done);
      const std::span<float> scratch_left(left_.data(), n);
      const std::span<float> scratch_right(right_.data(), n);
      std::fill(scratch_left.begin(), scratch_left.end(), 0.0f);
      std::fill(scratch_right.begin(), scratch_right.end(), 0.0f);
      pool_.render_voices(scratch_left, scratch_right);
      for (std::size_t i = 0; i < n; ++i) {
        gain_current_ += (gain_target_ - gain_current_) * gain_coefficient_;
        left[done + i] += scratch_left[i] * gain_current_;
        right[done + i] += scratch_right[i] * gain_current_;
      }
      done += n;
    }
  }
  void render_with_workers(std::span<float> left, std::span<float> right) override {
    render(left, right);
  }

  bool is_idle() const override { return pool_.active_voice_count() == 0; }
  std::uint64_t active_voices() const override { return pool_.active_voice_count(); }
  bool is_key_sounding(std::uint8_t key) const override {
    return pool_.key_is_sounding(std::min<std::uint8_t>(key, 127));
  }

  void reset_voices() override {
    pool_.reset_bookkeeping();
    for (V& voice : pool_.voices()) voice.reset();
    if (std::isfinite(settings_.gain)) {
      gain_current_ = settings_.gain;
      gain_target_ = settings_.gain;
    }
  }

  const Settings& settings() const noexcept { return settings_; }
  std::span<const V> voices() const noexcept { return pool_.voices(); }
  std::span<V> voices() noexcept { return pool_.voices(); }
  float gain_current() const noexcept { return gain_current_; }
  std::size_t voice_count() const noexcept { return pool_.voice_count(); }

 protected:
  // The model's own sanitising, the same at construction and on every update.
  virtual Settings sanitise(const Settings& settings) const = 0;

  // A model with its own mix (the guitar's pan) renders from these.
  VoicePool<V> pool_;
  std::vector<float> left_;
  std::vector<float> right_;
  Settings settings_;
  float gain_current_;
  float gain_target_;
  float gain_coefficient_;
};

}  // namespace veltrane::synth
