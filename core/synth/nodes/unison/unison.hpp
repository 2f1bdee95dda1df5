// The `unison` node: a bank of 1 to 16 single-precision PolyBLEP oscillators
// with outer detune, symmetric stereo spread, per-oscillator offsets and a
// count-dependent gain, mixed to a stereo pair; each oscillator is also its
// own output. Detune ratios, pan gains and the count gain are cached by bit
// pattern, so exp2, sqrt and pow run only when their inputs change.
//
// Construction allocates the entries; everything else is allocation-free and
// audio-thread safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"

namespace veltrane::synth {

// Controls: 0 frequency ratio, 1 transpose, 2 fine tune, 3 level, 4 pulse
// width, 5 note start phase, 6 restart on note, 7 outer detune, 8 spread, 9
// restart phase span, 10 count gain exponent, then six per oscillator from
// 11. Inputs: frequency, transpose, linear_fm, pulse_width, detune_offset,
// spread_offset. Outputs: left, right, then one per oscillator.
inline constexpr std::size_t kUnisonFixedControls = 11;
inline constexpr std::size_t kUnisonControlsPerOscillator = 6;
inline constexpr std::size_t kUnisonInputs = 6;
inline constexpr std::size_t kUnisonMaximumOscillators = 16;
inline constexpr std::size_t kUnisonStartPhase = 5;
inline constexpr std::size_t kUnisonRestartOnNote = 6;
inline constexpr std::size_t kUnisonRestartSpan = 9;

// The stack's settings after sanitizing.
struct UnisonBankSettings {
  float detune = 15.0f;
  float spread = 0.6f;
  float exponent = 1.0f;
  float level = 1.0f;
  float pulse_width = 0.5f;
  float start_phase = 0.0f;
  float restart_span = 0.0f;
};

// One oscillator's settings after sanitizing.
struct UnisonVoiceSettings {
  float ratio = 1.0f;
  float fine = 0.0f;
  float level = 1.0f;
  float pan = 0.0f;
  float restart_offset = 0.0f;
  float width_offset = 0.0f;
};

// One oscillator of the bank.
struct UnisonVoice {
  // Evenly from -1 to 1 across the bank; 0 alone.
  double spread_position = 0.0;
  // The detune ratio of the cached cents; the all-ones key never equals a
  // real value's bits, so the first use computes.
  std::uint64_t cents_key = ~std::uint64_t{0};
  double detune_ratio = 1.0;
  std::uint64_t pan_key = ~std::uint64_t{0};
  double left_gain = 1.0;
  double right_gain = 1.0;
  PolyBlepOscillator oscillator;
};

struct UnisonBank {
  std::vector<UnisonVoice> voices;
  float sample_rate = 48000.0f;
  float frequency_limit = 21600.0f;
  // n^-exponent for the cached exponent's bits.
  std::uint32_t exponent_key = ~std::uint32_t{0};
  double count_gain = 1.0;
  TuningCacheF32 tuning;
};

UnisonVoice unison_voice_new(float sample_rate, Waveform waveform, std::size_t index,
                             std::size_t count) noexcept;
// `count` is 1..=16.
UnisonBank unison_bank_new(double sample_rate, Waveform waveform, std::size_t count);

UnisonBankSettings sanitize_unison_bank_settings(const UnisonBankSettings& raw) noexcept;
UnisonVoiceSettings sanitize_unison_voice_settings(const UnisonVoiceSettings& raw) noexcept;

// The bank's settings from the controls (with the detune and spread offsets
// added) and oscillator i's settings from its slice, defaults where the slice
// is short; both sanitized.
UnisonBankSettings unison_bank_settings(std::span<const float> controls, float detune_offset,
                                        float spread_offset);
UnisonVoiceSettings unison_voice_settings(std::span<const float> controls, std::size_t index);

// Restarts the oscillator's phase (and its triangle state); returns the phase.
float unison_voice_restart_phase(UnisonVoice& voice, const UnisonBankSettings& bank,
                                 const UnisonVoiceSettings& settings) noexcept;

// Restarts every oscillator from controls 5 and 9 and the restart offsets.
void unison_restart_on_note(UnisonBank& bank, std::span<const float> controls);

// `controls` are the initial controls; the bank restarts from them.
UnisonBank unison_new(double sample_rate, Waveform waveform, std::size_t count,
                      std::span<const float> controls);

struct UnisonStereo {
  double left = 0.0;
  double right = 0.0;
};

// One sample of the bank; oscillator i's value goes to `values[i]`.
UnisonStereo unison_voice_render(UnisonBank& bank, float base_frequency, float linear_fm,
                                 float width_input, const UnisonBankSettings& common,
                                 std::span<const float> controls, std::span<float> values);

// One sample of the node; `outputs` holds left, right and one per oscillator.
void unison_step(UnisonBank& bank, std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs);

inline bool unison_restarts_on_note(float target) noexcept { return target >= 0.5f; }

// Copies every entry and cache into `to`'s own entries; the counts must
// match.
void unison_checkpoint_copy(UnisonBank& to, const UnisonBank& from);

}  // namespace veltrane::synth
