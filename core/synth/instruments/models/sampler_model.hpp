// The sampler model: one shared stereo sample transposed by key, with an
// optional forward loop, four-point interpolation and an amplitude envelope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/synth/instruments/models/model_framework.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::synth {

using SharedStereoSample = std::shared_ptr<const StereoSamplePcm>;

class SamplerVoice {
 public:
  using Settings = SamplerConfig;

  SamplerVoice(float sample_rate, SharedStereoSample sample,
               const SamplerConfig& settings) noexcept;

  // A stopped voice still counts as sounding: the answer comes from the envelope stage alone,
  // which stop() leaves as it is.
  bool is_sounding() const noexcept { return envelope_.stage != EnvelopeStage::Idle; }
  bool is_gated() const noexcept {
    // Release and the stop fade both end the gate while the voice may still be heard, so a gated
    // voice is sounding but not the reverse.
    return is_sounding() && envelope_.stage != EnvelopeStage::Release && !fading_;
  }
  void start_key(std::uint8_t key, float detune_cents, float velocity) noexcept;
  void release() noexcept { model_envelope_release(envelope_); }
  // Only raises the flag. The envelope keeps its stage, so is_sounding() does not change with this
  // call.
  void stop() noexcept { fading_ = true; }
  void render(std::span<float> left, std::span<float> right, std::size_t frames) noexcept;
  void apply_settings(const SamplerConfig& settings) noexcept;
  void reset() noexcept;

  double position() const noexcept { return position_; }
  double step() const noexcept { return step_; }
  bool ended() const noexcept { return ended_; }
  const AdsrEnvelope& envelope() const noexcept { return envelope_; }
  // For a test of the loop: where the next read starts.
  void set_position(double position) noexcept { position_ = position; }

 private:
  void compute_step() noexcept;
  void clear() noexcept;

  double rate_ratio_;
  // A double keeps the fraction of a frame deep into a long sample. A float has no fraction bits
  // left from 8388608 on, under three minutes at 48000 Hz.
  double position_ = 0.0;
  double step_ = 1.0;
  // Each voice holds its own reference, so the sample outlives any voice that reads it, and the
  // const element type keeps voices from writing to shared data.
  SharedStereoSample sample_;
  AdsrEnvelope envelope_;
  float note_;
  float velocity_squared_ = 0.0f;
  // 1 means no fade has taken effect.
  float fade_gain_ = 1.0f;
  float fade_coefficient_;
  SamplerConfig settings_;
  bool ended_ = false;
  bool fading_ = false;
};

class SamplerModel final : public InstrumentModel<SamplerVoice> {
 public:
  SamplerModel(float sample_rate, std::uint64_t voice_count, SharedStereoSample sample,
               const SamplerConfig& settings);

 protected:
  SamplerConfig sanitise(const SamplerConfig& settings) const override;

 private:
  SharedStereoSample sample_;
};

}  // namespace veltrane::synth
