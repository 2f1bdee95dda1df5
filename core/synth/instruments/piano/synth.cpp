/*
 * Gives both kinds of piano voice one interface by dispatching on the variant the factory filled.
 * Starting and releasing only change the held voice's state; `render` then pulls frames until that
 * state reports silence. The fade lives here, outside both kinds, and is multiplied onto their
 * finished frames.
 */
#include "core/synth/instruments/piano/synth.hpp"

#include "core/synth/instruments/models/model_framework.hpp"

namespace veltrane::synth {

PianoVoice PianoVoice::modal(float sample_rate, const PianoConfig& config) {
  // A default voice holds an empty modal pointer, which the other methods would dereference, so
  // the constructor is private and the factories fill `kind_` before returning.
  PianoVoice voice;
  auto state = std::make_unique<PianoModalState>();
  piano_modal_init(*state, sample_rate, config);
  voice.kind_ = std::move(state);
  voice.fade_coefficient_ = model_fade_coefficient(sample_rate);
  return voice;
}

PianoVoice PianoVoice::sampled(float sample_rate, const PianoSampleBank& bank,
                               const PianoConfig& config) {
  PianoVoice voice;
  voice.kind_ = piano_sampled_new(sample_rate, bank, config);
  voice.fade_coefficient_ = model_fade_coefficient(sample_rate);
  return voice;
}

const PianoModalState* PianoVoice::modal_state() const noexcept {
  const auto* modal = std::get_if<std::unique_ptr<PianoModalState>>(&kind_);
  return modal ? modal->get() : nullptr;
}

const PianoSampledVoice* PianoVoice::sampled_voice() const noexcept {
  return std::get_if<PianoSampledVoice>(&kind_);
}

bool PianoVoice::is_sounding() const noexcept {
  if (const auto* modal = modal_state()) return modal->active;
  // A null `modal_state` means the sampled alternative is held, so this `get` cannot throw out of
  // a noexcept method.
  return std::get<PianoSampledVoice>(kind_).envelope.stage != EnvelopeStage::Idle;
}

bool PianoVoice::is_releasing() const noexcept {
  if (const auto* modal = modal_state()) return modal->active && modal->damped;
  return std::get<PianoSampledVoice>(kind_).envelope.stage == EnvelopeStage::Release;
}

void PianoVoice::clear() noexcept {
  if (auto* modal = std::get_if<std::unique_ptr<PianoModalState>>(&kind_)) {
    piano_modal_clear(**modal);
  } else {
    piano_sampled_reset(std::get<PianoSampledVoice>(kind_));
  }
  fading_ = false;
  fade_gain_ = 1.0f;
}

void PianoVoice::start_key(std::uint8_t key, float detune_cents, float velocity) noexcept {
  // Starting a key does not itself reset the fade, so without this the new note would go on fading
  // and be cut off. A voice that is not fading is restarted without being cleared first.
  if (fading_) clear();
  if (auto* modal = std::get_if<std::unique_ptr<PianoModalState>>(&kind_)) {
    piano_modal_strike(**modal, key, detune_cents, velocity);
  } else {
    piano_sampled_start(std::get<PianoSampledVoice>(kind_), key, detune_cents, velocity);
  }
}

void PianoVoice::release() noexcept {
  if (auto* modal = std::get_if<std::unique_ptr<PianoModalState>>(&kind_)) {
    // The flag only switches the frame to the damped factors; the voice sounds on until it has
    // decayed. A silent modal voice is left alone.
    if ((*modal)->active) (*modal)->damped = true;
  } else {
    model_envelope_release(std::get<PianoSampledVoice>(kind_).envelope);
  }
}

std::array<float, 2> PianoVoice::frame() noexcept {
  if (auto* modal = std::get_if<std::unique_ptr<PianoModalState>>(&kind_)) {
    return piano_modal_frame(**modal);
  }
  return piano_sampled_frame(std::get<PianoSampledVoice>(kind_));
}

void PianoVoice::render(std::span<float> left, std::span<float> right,
                        std::size_t frames) noexcept {
  // Frames are added to what the buffers already hold, and those after the voice falls silent stay
  // untouched. Both spans need at least `frames` elements.
  for (std::size_t i = 0; i < frames && is_sounding(); ++i) {
    std::array<float, 2> out = frame();
    if (fading_) {
      out[0] *= fade_gain_;
      out[1] *= fade_gain_;
      fade_gain_ *= fade_coefficient_;
      // Below 0.001, about -60 dB, the voice is cleared, which also ends the loop. The frame
      // already computed is still added.
      if (fade_gain_ < 0.001f) clear();
    }
    left[i] += out[0];
    right[i] += out[1];
  }
}

void PianoVoice::apply_settings(const PianoConfig& config) noexcept {
  if (auto* modal = std::get_if<std::unique_ptr<PianoModalState>>(&kind_)) {
    piano_modal_apply(**modal, config);
  } else {
    piano_sampled_apply(std::get<PianoSampledVoice>(kind_), config);
  }
}

void PianoVoice::reset() noexcept { clear(); }

}  // namespace veltrane::synth
