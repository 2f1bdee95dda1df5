// The guitar-string model: one monophonic string with an open note and a
// capo, whose timbre follows the fret, and which hands a ringing note over to
// the next through a 4 ms crossfade buffer so that a new note never clicks.
// It handles the sustain pedal itself and has no voice pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"
#include "core/synth/instruments/strings/guitar_body.hpp"
#include "core/synth/instruments/strings/string_waveguide.hpp"

namespace veltrane::synth {

enum class StringPosition : std::uint8_t { Open, OpenAtCapo, Fretted, None };

struct FretPlace {
  StringPosition position = StringPosition::None;
  std::uint8_t fret = 0;
};

// Where `key` lies on a string of that open note and capo; None when the key
// is off the neck or the string itself is out of range.
FretPlace guitar_fret_place(std::uint8_t base_open_midi, std::uint8_t capo,
                            std::uint8_t key) noexcept;

struct StringTimbre {
  float decay_factor = 1.0f;
  float damping_offset = 0.0f;
  float attack_factor = 1.0f;
};

// The timbre of a place on the neck: the open string plain, the capo a
// little brighter and longer, frets interpolated along the neck.
StringTimbre guitar_string_timbre(StringPosition position, std::uint8_t capo,
                                  std::uint8_t fret) noexcept;

class GuitarStringModel final : public InstrumentSource {
 public:
  GuitarStringModel(float sample_rate, const GuitarStringConfig& settings);

  void note_on(std::uint8_t key, float detune_cents, float velocity) override;
  void note_off(std::uint8_t key) override;
  void set_sustain_pedal(bool down) override;
  bool handles_sustain_pedal() const override { return true; }
  bool mono_voice_sounding() const override { return active_; }
  void all_notes_off() override;
  void all_sound_off() override;
  void apply_settings(const InstrumentSettings& settings) override;
  void render(std::span<float> left, std::span<float> right) override;
  void render_with_workers(std::span<float> left, std::span<float> right) override {
    render(left, right);
  }
  bool is_idle() const override { return !active_; }
  std::uint64_t active_voices() const override { return active_ ? 1 : 0; }
  bool is_key_sounding(std::uint8_t key) const override;
  void reset_voices() override;

  const GuitarStringConfig& settings() const noexcept { return settings_; }
  const StringWaveguide& string() const noexcept { return string_; }
  FretPlace held_place() const noexcept { return {position_, fret_}; }
  bool releasing() const noexcept { return releasing_; }
  std::size_t handover_length() const noexcept { return handover_length_; }
  std::size_t handover_remaining() const noexcept { return handover_remaining_; }
  std::size_t gate_ramp_length() const noexcept { return gate_ramp_length_; }
  float attack_increment() const noexcept { return attack_increment_; }

 private:
  struct Smoothed {
    float current = 0.0f;
    float target = 0.0f;
    void advance(float coefficient) noexcept { current += (target - current) * coefficient; }
  };

  void start_release() noexcept;
  void let_go_of_key() noexcept;
  void hand_over() noexcept;
  void apply_timbre() noexcept;
  void ramp_gate(float target) noexcept;
  void clear() noexcept;
  void follow_settings() noexcept;
  float attack_step(float s) noexcept;
  std::uint32_t string_seed() const noexcept;

  GuitarStringConfig settings_;
  float sample_rate_;
  StringWaveguide string_;
  GuitarBody body_;
  std::unique_ptr<float[]> handover_;
  std::size_t handover_length_;
  std::size_t handover_read_ = 0;
  std::size_t handover_remaining_ = 0;
  std::uint8_t held_key_ = 0;
  float held_detune_ = 0.0f;
  StringPosition position_ = StringPosition::None;
  std::uint8_t fret_ = 0;
  bool holding_ = false;
  bool releasing_ = false;
  bool key_released_ = false;
  bool pedal_down_ = false;
  bool active_ = false;
  float attack_level_ = 0.0f;
  float attack_increment_ = 1.0f;
  float output_energy_ = 0.0f;
  float energy_coefficient_;
  float gate_current_ = 1.0f;
  float gate_target_ = 1.0f;
  float gate_step_ = 0.0f;
  std::size_t gate_remaining_ = 0;
  std::size_t gate_ramp_length_;
  float smoothing_coefficient_;
  Smoothed gain_;
  Smoothed left_pan_;
  Smoothed right_pan_;
  Smoothed body_amount_;
};

}  // namespace veltrane::synth
