/*
 * Each voice renders frame by frame: two oscillators and noise are mixed, filtered, scaled by the
 * amplitude envelope and squared velocity, and added to both outputs. The model cleans its
 * settings before building the voices, which then copy them and derive oscillator, envelope and
 * vibrato values in apply_settings(). A note begins in start_key(), which attacks both envelopes
 * together. A finished envelope, a finished stop fade and reset() all lead to clear(), as does a
 * start on a silent or stopped voice.
 */
#include "core/synth/instruments/models/subtractive_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

// The finite test must come first, because std::clamp returns a NaN unchanged. An infinity also
// takes the fallback, not the nearer limit.
float subtractive_clamped(float value, float fallback, float low, float high) noexcept {
  return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}

OscConfig sanitise_osc(const OscConfig& osc) noexcept {
  OscConfig out = osc;
  out.octave = std::clamp<std::int8_t>(osc.octave, -3, 3);
  out.detune_cents = subtractive_clamped(osc.detune_cents, 0.0f, -100.0f, 100.0f);
  out.level = subtractive_clamped(osc.level, 1.0f, 0.0f, 1.0f);
  // Stays short of 0 and 1, where a pulse would have no second half and become a constant.
  out.pulse_width = subtractive_clamped(osc.pulse_width, 0.5f, 0.05f, 0.95f);
  return out;
}

PolyBlepOscillator subtractive_oscillator(float sample_rate) noexcept {
  PolyBlepOscillator osc;
  osc.sample_rate = sample_rate;
  osc.phase = 0.0f;
  osc.pulse_width = 0.5f;
  // The triangle's value at phase 0, by the formula in set_oscillator_settings(): 1 - 4 * |0 -
  // 0.5| = -1.
  osc.integrator = -1.0f;
  oscillator_set_frequency_f32(osc, 440.0f);
  return osc;
}

void set_oscillator_settings(PolyBlepOscillator& osc, const OscConfig& config) noexcept {
  osc.pulse_width =
      std::isfinite(config.pulse_width) ? std::clamp(config.pulse_width, 0.05f, 0.95f) : 0.5f;
  // On a switch to triangle the integrator is set to the triangle's value at the current phase: 0
  // at phase 0.25, 1 at phase 0.5. An oscillator that is already a triangle keeps its integrator,
  // so a settings change does not disturb the running wave.
  if (config.waveform == Waveform::Triangle && osc.waveform != Waveform::Triangle) {
    osc.integrator = 1.0f - 4.0f * std::fabs(osc.phase - 0.5f);
  }
  osc.waveform = config.waveform;
}

// Works in semitones: note 60 with octave 1 and 50 cents of detune gives 72.5. Vibrato is added in
// cents, so its musical depth is the same at every pitch.
float oscillator_pitch(float note, const OscConfig& config, float vibrato_cents) noexcept {
  float pitch = note + 12.0f * static_cast<float>(config.octave) +
                (config.detune_cents + vibrato_cents) / 100.0f;
  if (!std::isfinite(pitch)) pitch = 69.0f;
  // Bounds the later exp2: pitch 150 is 6.75 octaves above 440 Hz, about 47 kHz.
  return std::clamp(pitch, -150.0f, 150.0f);
}

}  // namespace

SubtractiveConfig sanitise_subtractive_settings(const SubtractiveConfig& settings,
                                                float sample_rate) noexcept {
  SubtractiveConfig out = settings;
  out.osc1 = sanitise_osc(settings.osc1);
  out.osc2 = sanitise_osc(settings.osc2);
  out.noise_level = subtractive_clamped(settings.noise_level, 0.0f, 0.0f, 1.0f);
  // The upper bound must not fall below the lower one of 20, or std::clamp is undefined. At 48000
  // Hz it is 21600.
  const float highest = std::max(0.45f * model_sample_rate(sample_rate), 20.0f);
  const FilterConfig& f = settings.filter;
  out.filter.cutoff_hz = subtractive_clamped(f.cutoff_hz, 1200.0f, 20.0f, highest);
  out.filter.resonance = subtractive_clamped(f.resonance, 0.2f, 0.0f, 1.0f);
  out.filter.env_amount_oct = subtractive_clamped(f.env_amount_oct, 2.5f, -6.0f, 6.0f);
  out.filter.key_tracking = subtractive_clamped(f.key_tracking, 0.5f, 0.0f, 1.0f);
  out.filter.velocity_to_cutoff = subtractive_clamped(f.velocity_to_cutoff, 0.4f, 0.0f, 1.0f);
  out.filter_env = sanitise_model_envelope(settings.filter_env);
  out.amp_env = sanitise_model_envelope(settings.amp_env);
  out.vibrato.rate_hz = subtractive_clamped(settings.vibrato.rate_hz, 5.0f, 0.0f, 12.0f);
  out.vibrato.depth_cents = subtractive_clamped(settings.vibrato.depth_cents, 0.0f, 0.0f, 100.0f);
  out.gain = subtractive_clamped(settings.gain, 1.0f, 0.0f, 4.0f);
  return out;
}

std::uint32_t subtractive_noise_seed(std::size_t index) noexcept {
  // The product is cut to its low 32 bits. Index 1 gives 1013904242, which the final OR makes
  // 1013904243. The OR matters because the xorshift in render() would stay at 0 forever if it
  // began there.
  const auto seed = static_cast<std::uint32_t>((static_cast<std::uint64_t>(index) + 1) *
                                               std::uint64_t{2654435769U});
  return seed | 1U;
}

// Members are initialised in declaration order. The envelopes and filter come before sample_rate_,
// so they must convert the argument themselves; the fade coefficient and oscillators come after it
// and can read the member.
SubtractiveVoice::SubtractiveVoice(float sample_rate, std::uint32_t seed,
                                   const SubtractiveConfig& settings) noexcept
    : filter_envelope_(model_envelope(model_sample_rate(sample_rate), settings.filter_env)),
      amp_envelope_(model_envelope(model_sample_rate(sample_rate), settings.amp_env)),
      filter_(filter::tpt_svf_f32_new(model_sample_rate(sample_rate))),
      noise_seed_(seed),
      noise_state_(seed),
      sample_rate_(model_sample_rate(sample_rate)),
      fade_coefficient_(model_fade_coefficient(sample_rate_)),
      osc1_(subtractive_oscillator(sample_rate_)),
      osc2_(subtractive_oscillator(sample_rate_)),
      settings_(settings) {
  // Still needed after settings_ is copied: it sets the waveforms, pulse widths and vibrato
  // increment, which the initialisers leave at defaults.
  apply_settings(settings);
}

// Leaves oscillator phases, vibrato and noise where they are, so successive notes do not all begin
// at the same point of the wave. reset() rewinds those.
void SubtractiveVoice::clear() noexcept {
  model_envelope_clear(filter_envelope_);
  model_envelope_clear(amp_envelope_);
  filter_.ic1eq = 0.0f;
  filter_.ic2eq = 0.0f;
  fading_ = false;
  fade_gain_ = 1.0f;
}

void SubtractiveVoice::start_key(std::uint8_t key, float detune_cents, float velocity) noexcept {
  // A voice that is still sounding and not stopped keeps its filter memory and envelope state, so
  // a retrigger carries on from the present sound. A stopped one must be cleared, or the new note
  // would inherit the fade.
  if (fading_ || !is_sounding()) clear();
  note_ = model_note(key, detune_cents);
  velocity_ = model_velocity(velocity);
  velocity_gain_ = velocity_ * velocity_;
  model_envelope_attack(filter_envelope_);
  model_envelope_attack(amp_envelope_);
}

void SubtractiveVoice::render(std::span<float> left, std::span<float> right,
                              std::size_t frames) noexcept {
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  const FilterConfig& tone = settings_.filter;
  // The sounding test is repeated for each frame, so a note that ends inside the block leaves the
  // rest of the output untouched.
  for (std::size_t i = 0; i < frames && is_sounding(); ++i) {
    const float vibrato = math::sin(kTwoPi * vibrato_phase_);
    vibrato_phase_ += vibrato_increment_;
    // One subtraction is enough because the increment is far below 1: 40 Hz at 48000 Hz is about
    // 0.0008 per frame.
    if (vibrato_phase_ >= 1.0f) vibrato_phase_ -= 1.0f;
    const float vibrato_cents = settings_.vibrato.depth_cents * vibrato;
    const float p1 = oscillator_pitch(note_, settings_.osc1, vibrato_cents);
    // Pitch 69 gives 440 Hz and 81 gives 880. The frequency is set before the sample is taken, so
    // vibrato acts on this very frame.
    oscillator_set_frequency_f32(osc1_, 440.0f * math::exp2((p1 - 69.0f) / 12.0f));
    const float s1 = polyblep_oscillator_sample(osc1_);
    const float p2 = oscillator_pitch(note_, settings_.osc2, vibrato_cents);
    oscillator_set_frequency_f32(osc2_, 440.0f * math::exp2((p2 - 69.0f) / 12.0f));
    const float s2 = polyblep_oscillator_sample(osc2_);
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    // The top 24 bits fit a float exactly. Scaling gives 0 up to just under 2, and the subtraction
    // moves that to -1 up to just under 1.
    const float noise = static_cast<float>(noise_state_ >> 8) * 0x1p-23f - 1.0f;
    const float mix =
        s1 * settings_.osc1.level + s2 * settings_.osc2.level + noise * settings_.noise_level;
    const float fe = adsr_envelope_step(filter_envelope_);
    // The sum is in octaves. With envelope 1, amount 2.5, tracking 0.5 at note 72, and velocity
    // 0.5 at a depth of 0.4, it is 2.5 + 0.5 + 0.4 = 3.4 octaves above the set cutoff.
    const float exponent = tone.env_amount_oct * fe + tone.key_tracking * (note_ - 60.0f) / 12.0f +
                           tone.velocity_to_cutoff * velocity_ * 2.0f;
    filter::tpt_svf_f32_update(filter_, tone.cutoff_hz * math::exp2(exponent), tone.resonance);
    const float low = filter::tpt_svf_tick(filter_, mix).lp;
    const float level = adsr_envelope_step(amp_envelope_);
    float out = low * level * velocity_gain_;
    if (fading_) {
      out *= fade_gain_;
      fade_gain_ *= fade_coefficient_;
      // The fade ends 60 dB down. clear() puts the gain back to 1, but this frame's output has
      // already been scaled.
      if (fade_gain_ < 0.001f) clear();
    }
    // When the amplitude envelope ends, the filter envelope and filter memory are dropped too, so
    // nothing of this note leaks into the next.
    if (amp_envelope_.stage == EnvelopeStage::Idle) clear();
    // Adds to the buffers, so voices rendered in turn are mixed; the caller provides the starting
    // contents.
    left[i] += out;
    right[i] += out;
  }
}

void SubtractiveVoice::apply_settings(const SubtractiveConfig& settings) noexcept {
  settings_ = settings;
  set_oscillator_settings(osc1_, settings.osc1);
  set_oscillator_settings(osc2_, settings.osc2);
  model_envelope_settings(filter_envelope_, settings.filter_env);
  model_envelope_settings(amp_envelope_, settings.amp_env);
  // Wider than the sanitiser's limit of 12 Hz, so it bears only on settings given straight to a
  // voice.
  const float rate = std::isfinite(settings.vibrato.rate_hz)
                         ? std::clamp(settings.vibrato.rate_hz, 0.0f, 40.0f)
                         : 1.0f;
  vibrato_increment_ = rate / sample_rate_;
}

// Also restores the voice's own noise seed, so the same notes after a reset draw the same noise.
void SubtractiveVoice::reset() noexcept {
  clear();
  osc1_.phase = 0.0f;
  osc1_.integrator = -1.0f;
  osc2_.phase = 0.0f;
  osc2_.integrator = -1.0f;
  vibrato_phase_ = 0.0f;
  noise_state_ = noise_seed_;
  note_ = 60.0f;
  velocity_ = 0.0f;
  velocity_gain_ = 0.0f;
}

namespace {

std::vector<SubtractiveVoice> subtractive_voices(float sample_rate, std::uint64_t voice_count,
                                                 const SubtractiveConfig& settings) {
  std::vector<SubtractiveVoice> voices;
  const std::size_t count = model_voice_count(voice_count);
  voices.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Each voice gets its own seed; with a shared one, notes started together would add identical
    // noise.
    voices.emplace_back(sample_rate, subtractive_noise_seed(i), settings);
  }
  return voices;
}

}  // namespace

// The base is built before sample_rate_ exists, so the settings are sanitised here from the
// argument and not through the sanitise() override, which reads that member.
SubtractiveModel::SubtractiveModel(float sample_rate, std::uint64_t voice_count,
                                   const SubtractiveConfig& settings)
    : InstrumentModel<SubtractiveVoice>(
          model_sample_rate(sample_rate),
          subtractive_voices(sample_rate, voice_count,
                             sanitise_subtractive_settings(settings, sample_rate)),
          sanitise_subtractive_settings(settings, sample_rate)),
      sample_rate_(model_sample_rate(sample_rate)) {}

}  // namespace veltrane::synth
