/*
 * Renders a bank of detuned PolyBLEP oscillators one sample at a time and mixes them to stereo.
 * Construction gives each voice a fixed place between -1 and 1, and that one number later scales
 * its detune, its pan and its share of the restart span. unison_step derives the base frequency,
 * reads and sanitizes the shared controls, then hands both to unison_voice_render, which reads
 * each voice's own slice and advances its oscillator. Restarting touches phase and triangle state
 * alone, so the cached ratios and gains in the bank survive a new note. Controls are read afresh
 * for every sample.
 */
#include "core/synth/nodes/unison/unison.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error_format.hpp"
#include "core/base/numeric.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

constexpr std::size_t kUnisonLevel = 3;
constexpr std::size_t kUnisonPulseWidth = 4;
constexpr std::size_t kUnisonDetune = 7;
constexpr std::size_t kUnisonSpread = 8;
constexpr std::size_t kUnisonExponent = 10;
constexpr std::size_t kUnisonWidthInput = 3;
constexpr std::size_t kUnisonDetuneInput = 4;
constexpr std::size_t kUnisonSpreadInput = 5;
// Where oscillator i's restart offset sits in its slice.
constexpr std::size_t kUnisonRestartOffsetSlot = 4;

// Infinity counts as unusable rather than as very large: an infinite detune becomes the fallback
// 15, not the upper bound 2400. The finite test has to come first, because std::clamp would let a
// NaN through.
float unison_setting(float value, float fallback, float lowest, float highest) noexcept {
  if (!std::isfinite(value)) value = fallback;
  return std::clamp(value, lowest, highest);
}

float unison_control(std::span<const float> controls, std::size_t index, float fallback) noexcept {
  return index < controls.size() ? controls[index] : fallback;
}

// Six controls per oscillator follow the eleven shared ones, so oscillator 2 starts at 11 + 6 x 2
// = 23.
std::size_t slice_start(std::size_t index) noexcept {
  return kUnisonFixedControls + kUnisonControlsPerOscillator * index;
}

}  // namespace

UnisonVoice unison_voice_new(float sample_rate, Waveform waveform, std::size_t index,
                             std::size_t count) noexcept {
  UnisonVoice voice;
  // Five voices land on -1, -0.5, 0, 0.5 and 1. A lone voice is handled apart because count - 1
  // would make the division 0 / 0.
  voice.spread_position =
      count <= 1 ? 0.0 : 2.0 * static_cast<double>(index) / static_cast<double>(count - 1) - 1.0;
  PolyBlepOscillator& oscillator = voice.oscillator;
  // Falls back to 8000 when not finite, whereas unison_bank_new falls back to 48000; voices built
  // through the bank receive a rate that is already clamped.
  oscillator.sample_rate =
      std::isfinite(sample_rate) && sample_rate > 8000.0f ? sample_rate : 8000.0f;
  oscillator.waveform = waveform;
  oscillator.phase = 0.0f;
  oscillator.pulse_width = 0.5f;
  // -1 is the triangle value that unison_voice_restart_phase computes for phase 0, so phase and
  // integrator start in agreement.
  oscillator.integrator = -1.0f;
  // A starting value: unison_voice_render sets the frequency again before it takes each sample.
  oscillator_set_frequency_f32(oscillator, 440.0f);
  return voice;
}

UnisonBank unison_bank_new(double sample_rate, Waveform waveform, std::size_t count) {
  UnisonBank bank;
  const double rate =
      std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0, 1536000.0) : 48000.0;
  bank.sample_rate = static_cast<float>(rate);
  // Keeps every voice below half the sample rate; at 48000 Hz the ceiling is 21600 Hz.
  bank.frequency_limit = 0.45f * bank.sample_rate;
  bank.voices.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    bank.voices.push_back(unison_voice_new(bank.sample_rate, waveform, i, count));
  }
  return bank;
}

UnisonBankSettings sanitize_unison_bank_settings(const UnisonBankSettings& raw) noexcept {
  // The values are matched to the struct's fields by position, and all are floats, so reordering
  // the fields without reordering this list would swap settings with no compile error.
  return {unison_setting(raw.detune, 15.0f, 0.0f, 2400.0f),
          unison_setting(raw.spread, 0.6f, 0.0f, 1.0f),
          unison_setting(raw.exponent, 1.0f, 0.0f, 1.0f),
          unison_setting(raw.level, 1.0f, 0.0f, 4.0f),
          unison_setting(raw.pulse_width, 0.5f, 0.05f, 0.95f),
          unison_setting(raw.start_phase, 0.0f, 0.0f, 1.0f),
          unison_setting(raw.restart_span, 0.0f, 0.0f, 1.0f)};
}

UnisonVoiceSettings sanitize_unison_voice_settings(const UnisonVoiceSettings& raw) noexcept {
  return {unison_setting(raw.ratio, 1.0f, 0.0f, 64.0f),
          unison_setting(raw.fine, 0.0f, -2400.0f, 2400.0f),
          unison_setting(raw.level, 1.0f, -4.0f, 4.0f),
          unison_setting(raw.pan, 0.0f, -1.0f, 1.0f),
          unison_setting(raw.restart_offset, 0.0f, -1.0f, 1.0f),
          unison_setting(raw.width_offset, 0.0f, -0.45f, 0.45f)};
}

UnisonBankSettings unison_bank_settings(std::span<const float> controls, float detune_offset,
                                        float spread_offset) {
  // The shared controls must all be present, unlike an oscillator's slice, where missing entries
  // take defaults.
  base::require_length(controls.size(), kUnisonFixedControls);
  UnisonBankSettings raw;
  // The offset is added before sanitizing, so the sum is what gets limited: 2390 + 20 cents gives
  // 2400. A non-finite offset replaces the whole sum with the default 15, not just the offset.
  raw.detune = controls[kUnisonDetune] + detune_offset;
  raw.spread = controls[kUnisonSpread] + spread_offset;
  raw.exponent = controls[kUnisonExponent];
  raw.level = controls[kUnisonLevel];
  raw.pulse_width = controls[kUnisonPulseWidth];
  raw.start_phase = controls[kUnisonStartPhase];
  raw.restart_span = controls[kUnisonRestartSpan];
  return sanitize_unison_bank_settings(raw);
}

UnisonVoiceSettings unison_voice_settings(std::span<const float> controls, std::size_t index) {
  const std::size_t start = slice_start(index);
  UnisonVoiceSettings raw;
  raw.ratio = unison_control(controls, start, 1.0f);
  raw.fine = unison_control(controls, start + 1, 0.0f);
  raw.level = unison_control(controls, start + 2, 1.0f);
  raw.pan = unison_control(controls, start + 3, 0.0f);
  raw.restart_offset = unison_control(controls, start + 4, 0.0f);
  raw.width_offset = unison_control(controls, start + 5, 0.0f);
  return sanitize_unison_voice_settings(raw);
}

float unison_voice_restart_phase(UnisonVoice& voice, const UnisonBankSettings& bank,
                                 const UnisonVoiceSettings& settings) noexcept {
  // The span is halved because positions run from -1 to 1, a distance of 2. With a span of 0.5 and
  // no offsets, the outer voices get -0.25 and 0.25, which wrap to phases 0.75 and 0.25.
  const double sum =
      static_cast<double>(bank.restart_span) * voice.spread_position * 0.5 +
      (static_cast<double>(settings.restart_offset) + static_cast<double>(bank.start_phase));
  float phase = static_cast<float>(sum);
  if (!std::isfinite(phase)) phase = 0.0f;
  // fmod keeps the sign of its argument, so a negative remainder is lifted by one turn. For a tiny
  // negative such as -1e-9 the addition rounds to exactly 1.0f, which the next test turns into 0
  // to keep the phase within [0, 1).
  phase = std::fmod(phase, 1.0f);
  if (phase < 0.0f) phase += 1.0f;
  if (phase >= 1.0f) phase = 0.0f;
  voice.oscillator.phase = phase;
  // Puts the triangle on its waveform at the new phase: -1 at phase 0, 0 at 0.25, 1 at 0.5.
  // Leaving the old integrator in place would start the note with an offset.
  voice.oscillator.integrator = 1.0f - 4.0f * std::fabs(phase - 0.5f);
  return phase;
}

void unison_restart_on_note(UnisonBank& bank, std::span<const float> controls) {
  // Only the start phase, the span and the offsets take part; the rest stay
  // at their defaults.
  UnisonBankSettings raw;
  // Missing controls read as 0 here, so a short span restarts the voices at phase 0 instead of
  // failing the length check in unison_bank_settings.
  raw.start_phase = unison_control(controls, kUnisonStartPhase, 0.0f);
  raw.restart_span = unison_control(controls, kUnisonRestartSpan, 0.0f);
  const UnisonBankSettings common = sanitize_unison_bank_settings(raw);
  for (std::size_t i = 0; i < bank.voices.size(); ++i) {
    UnisonVoiceSettings voice;
    voice.restart_offset =
        unison_control(controls, slice_start(i) + kUnisonRestartOffsetSlot, 0.0f);
    unison_voice_restart_phase(bank.voices[i], common, sanitize_unison_voice_settings(voice));
  }
}

UnisonBank unison_new(double sample_rate, Waveform waveform, std::size_t count,
                      std::span<const float> controls) {
  UnisonBank bank = unison_bank_new(sample_rate, waveform, count);
  // No input sample exists yet, hence the zero offsets. The restart happens whatever the
  // restart-on-note control says.
  const UnisonBankSettings common = unison_bank_settings(controls, 0.0f, 0.0f);
  for (std::size_t i = 0; i < bank.voices.size(); ++i) {
    unison_voice_restart_phase(bank.voices[i], common, unison_voice_settings(controls, i));
  }
  return bank;
}

UnisonStereo unison_voice_render(UnisonBank& bank, float base_frequency, float linear_fm,
                                 float width_input, const UnisonBankSettings& common,
                                 std::span<const float> controls, std::span<float> values) {
  base::require_length(values.size(), bank.voices.size());
  if (!std::isfinite(width_input)) width_input = 0.0f;
  // The exponent alone is the key because the number of voices stays as constructed. Four voices
  // give a gain of 0.25 at exponent 1, 0.5 at exponent 0.5 and 1 at exponent 0.
  if (base::bits_of(common.exponent) != bank.exponent_key) {
    bank.exponent_key = base::bits_of(common.exponent);
    bank.count_gain =
        math::pow(static_cast<double>(bank.voices.size()), -static_cast<double>(common.exponent));
  }
  const double gain = bank.count_gain * static_cast<double>(common.level);
  const double base = std::isfinite(base_frequency) ? static_cast<double>(base_frequency) : 440.0;
  const double fm = std::isfinite(linear_fm) ? static_cast<double>(linear_fm) : 0.0;
  const double detune = static_cast<double>(common.detune);
  const double spread = static_cast<double>(common.spread);
  const double limit = static_cast<double>(bank.frequency_limit);
  UnisonStereo stereo;
  for (std::size_t i = 0; i < bank.voices.size(); ++i) {
    UnisonVoice& voice = bank.voices[i];
    const UnisonVoiceSettings settings = unison_voice_settings(controls, i);
    // With three voices, a detune of 15 and no fine tune, the cents are -15, 0 and 15. 1200 cents
    // double the frequency, so the outer ratios are about 0.9914 and 1.0087.
    const double cents = static_cast<double>(settings.fine) + voice.spread_position * detune;
    if (base::bits_of(cents) != voice.cents_key) {
      voice.cents_key = base::bits_of(cents);
      voice.detune_ratio = math::exp2(cents / 1200.0);
    }
    // The clamp keeps both square roots below real: a pan of 0.8 plus a spread of 0.6 is held at
    // 1. The squared gains sum to 2, so a centred voice has gain 1 on both sides and a hard-panned
    // one has about 1.414 on one side and 0 on the other.
    const double pan =
        std::clamp(static_cast<double>(settings.pan) + voice.spread_position * spread, -1.0, 1.0);
    if (base::bits_of(pan) != voice.pan_key) {
      voice.pan_key = base::bits_of(pan);
      voice.left_gain = std::sqrt(1.0 - pan);
      voice.right_gain = std::sqrt(1.0 + pan);
    }
    // FM is added in Hz after ratio and detune, so it shifts every voice by the same amount. Deep
    // negative FM stops a voice at 0 Hz rather than running it backwards.
    const double hz = std::min(
        limit, std::max(0.0, static_cast<double>(settings.ratio) * base * voice.detune_ratio + fm));
    oscillator_set_frequency_f32(voice.oscillator, static_cast<float>(hz));
    float width = settings.width_offset + common.pulse_width + width_input;
    width = std::isfinite(width) ? std::clamp(width, 0.05f, 0.95f) : 0.5f;
    voice.oscillator.pulse_width = width;
    const float v = polyblep_oscillator_sample(voice.oscillator);
    const double value = static_cast<double>(settings.level) * static_cast<double>(v) * gain;
    // The voice's own output includes level and count gain but not pan. The stereo sums use the
    // unrounded double, so narrowing happens once per side, in unison_step.
    values[i] = static_cast<float>(value);
    stereo.left += voice.left_gain * value;
    stereo.right += voice.right_gain * value;
  }
  return stereo;
}

void unison_step(UnisonBank& bank, std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) {
  base::require_length(inputs.size(), kUnisonInputs);
  // Two more than the voices, because left and right come first and the individual voices start at
  // index 2.
  base::require_length(outputs.size(), bank.voices.size() + 2);
  // Linear FM joins per oscillator, after the detune, not in the base.
  const float pitch_inputs[3] = {inputs[0], inputs[1], 0.0f};
  const float base = oscillator_tuning_f32(bank.tuning, pitch_inputs, controls);
  const UnisonBankSettings common =
      unison_bank_settings(controls, inputs[kUnisonDetuneInput], inputs[kUnisonSpreadInput]);
  const UnisonStereo stereo = unison_voice_render(bank, base, inputs[2], inputs[kUnisonWidthInput],
                                                  common, controls, outputs.subspan(2));
  outputs[0] = static_cast<float>(stereo.left);
  outputs[1] = static_cast<float>(stereo.right);
}

void unison_checkpoint_copy(UnisonBank& to, const UnisonBank& from) {
  // The destination's storage is reused, so differing counts are an error instead of a resize.
  if (to.voices.size() != from.voices.size()) {
    base::internal_error_format(
        "source slice length ({}) does not match destination slice length ({})", from.voices.size(),
        to.voices.size());
  }
  // Each voice carries its cache keys together with the ratios and gains they stand for, so the
  // copied caches stay consistent with each other.
  std::copy(from.voices.begin(), from.voices.end(), to.voices.begin());
  to.sample_rate = from.sample_rate;
  to.frequency_limit = from.frequency_limit;
  to.exponent_key = from.exponent_key;
  to.count_gain = from.count_gain;
  to.tuning = from.tuning;
}

}  // namespace veltrane::synth
