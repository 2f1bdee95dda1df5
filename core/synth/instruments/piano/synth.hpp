// One piano voice: a modal or a sampled voice, fixed when the piano is
// built, with the quick fade of all sound off.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "core/synth/instruments/piano/modal.hpp"
#include "core/synth/instruments/piano/sampled.hpp"

namespace veltrane::synth {

class PianoVoice {
 public:
  using Settings = PianoConfig;

  static PianoVoice modal(float sample_rate, const PianoConfig& config);
  static PianoVoice sampled(float sample_rate, const PianoSampleBank& bank,
                            const PianoConfig& config);

  bool is_sounding() const noexcept;
  // Released: a sampled voice in its release stage, a damped modal voice.
  bool is_releasing() const noexcept;
  bool is_gated() const noexcept { return is_sounding() && !is_releasing() && !fading_; }

  void start_key(std::uint8_t key, float detune_cents, float velocity) noexcept;
  void release() noexcept;
  // All sound off: a quick fade from full gain, also when already fading.
  void stop() noexcept {
    fading_ = true;
    fade_gain_ = 1.0f;
  }
  void render(std::span<float> left, std::span<float> right, std::size_t frames) noexcept;
  void apply_settings(const PianoConfig& config) noexcept;
  void reset() noexcept;

  const PianoModalState* modal_state() const noexcept;
  const PianoSampledVoice* sampled_voice() const noexcept;

 private:
  PianoVoice() = default;
  void clear() noexcept;
  std::array<float, 2> frame() noexcept;

  std::variant<std::unique_ptr<PianoModalState>, PianoSampledVoice> kind_;
  bool fading_ = false;
  float fade_gain_ = 1.0f;
  float fade_coefficient_ = 1.0f;
};

}  // namespace veltrane::synth
